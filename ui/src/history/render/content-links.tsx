// Links inside rendered content (markdown of items and chat answers, captured
// HTML, AI results): the panel's document never follows one. An address of
// the web (an absolute http or https URL) is handed to the user's browser
// through the opener the frame provides; a press on any other link does
// nothing, and in markdown such a link (a neutralised address, a relative
// one, a footnote's jump) is drawn as its text. Without an opener (a view
// drawn alone) every link does nothing.
import { createContext, useContext, type MouseEvent, type ReactNode } from "react";

/** Hands a web address to the user's browser. */
export type OpenLink = (url: string) => void;

const LinkOpenerContext = createContext<OpenLink | null>(null);

export function LinkOpenerProvider({ open, children }: { open: OpenLink | null; children: ReactNode }) {
  return <LinkOpenerContext.Provider value={open}>{children}</LinkOpenerContext.Provider>;
}

/** The address a link may open: an absolute http or https URL as written, else null. */
export function webAddress(href: unknown): string | null {
  if (typeof href !== "string" || href.trim() === "") return null;
  try {
    const url = new URL(href.trim());
    return url.protocol === "http:" || url.protocol === "https:" ? href.trim() : null;
  } catch {
    return null;
  }
}

/**
 * A press on a link inside `event`'s container: the document stays where it
 * is, and a plain click (or Enter) on a web address opens it in the browser.
 */
function follow(event: MouseEvent<HTMLElement>, open: OpenLink | null): void {
  const link = event.target instanceof Element ? event.target.closest("a") : null;
  if (!link || !event.currentTarget.contains(link)) return;
  event.preventDefault();
  event.stopPropagation();
  const address = webAddress(link.getAttribute("href"));
  if (event.type === "click" && event.button === 0 && address !== null) open?.(address);
}

/** The handlers a container of rendered links carries (captured HTML, whose links are markup). */
export function useLinkHandlers(): { onClickCapture(event: MouseEvent<HTMLElement>): void; onAuxClickCapture(event: MouseEvent<HTMLElement>): void } {
  const open = useContext(LinkOpenerContext);
  return { onClickCapture: (event) => follow(event, open), onAuxClickCapture: (event) => follow(event, open) };
}

/** A markdown link: a web address as a link the browser opens, anything else as its text. */
export function ContentLink({ href, children }: { href?: string; children?: ReactNode }) {
  const handlers = useLinkHandlers();
  const address = webAddress(href);
  if (address === null) return <span className="content-link-text">{children}</span>;
  return (
    <a href={address} rel="noreferrer" onClick={handlers.onClickCapture} onAuxClick={handlers.onAuxClickCapture}>
      {children}
    </a>
  );
}

/** What the markdown views draw their elements with. */
export const markdownComponents = { a: ContentLink };
