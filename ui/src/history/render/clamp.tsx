// A row's preview kept to a few lines: the views draw only the start of a
// long text or captured page (enough to fill the lines, so the rest is never
// parsed or laid out), the box cuts what is drawn at the last line, and a
// fade at its foot says that the content goes on.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

/** The lines of body text a row's preview shows (the styles' --preview-lines, preview.css). */
export const PREVIEW_LINES = 3;

// What a view draws for each line: more source lines than markdown spends on
// blanks, fences and table rules, and more characters than the widest panel
// fits on a line; a few dozen lines in all, however long the text.
const SOURCE_LINES_PER_LINE = 8;
const CHARACTERS_PER_LINE = 400;

/** How much of a text fills the lines of a clamped preview, and whether more follows. */
export interface ClampedText {
  shown: string;
  cut: boolean;
}

/**
 * The start of `text` that fills `lines` lines, with room to spare (see
 * above). It is a cut only when something other than white space is left
 * out.
 */
export function clampedText(text: string, lines: number = PREVIEW_LINES): ClampedText {
  let end = Math.min(text.length, lines * CHARACTERS_PER_LINE);
  let breaks = 0;
  for (let index = text.indexOf("\n"); index !== -1 && index < end; index = text.indexOf("\n", index + 1)) {
    if (++breaks === lines * SOURCE_LINES_PER_LINE) {
      end = index;
      break;
    }
  }
  const shown = cutAt(text, end);
  return { shown, cut: /\S/.test(text.slice(shown.length)) };
}

/** The first `end` characters of a text, one fewer where that would split a surrogate pair. */
function cutAt(text: string, end: number): string {
  if (end < text.length && /[\uD800-\uDBFF]/.test(text[end - 1] ?? "")) end--;
  return text.slice(0, end);
}

/** The first rows of tables that fill the lines (one a line), and whether any row was left out. */
export function clampedTables(tables: readonly string[][][], lines: number = PREVIEW_LINES): { shown: string[][][]; cut: boolean } {
  const shown: string[][][] = [];
  let left = lines;
  for (const rows of tables) {
    if (left === 0) break;
    shown.push(rows.slice(0, left));
    left -= shown.at(-1)!.length;
  }
  const kept = shown.reduce((sum, rows) => sum + rows.length, 0);
  return { shown, cut: kept < tables.reduce((sum, rows) => sum + rows.length, 0) };
}

/** The captured HTML a clamped preview hands to the sanitiser: a page's start holds its first lines. */
export const CLAMPED_HTML_CHARACTERS = 65_536;

/**
 * Sanitised HTML cut after the text that fills `lines` lines: everything
 * after that point in document order goes. Answers whether anything went.
 */
export function clampedHtml(html: string, lines: number = PREVIEW_LINES): { html: string; cut: boolean } {
  // A template's content is inert: nothing in it loads or runs.
  const template = document.createElement("template");
  template.innerHTML = html;
  const root = template.content;
  let budget = lines * CHARACTERS_PER_LINE;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let last: Text | null = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    if (text.data.length >= budget) {
      last = text;
      break;
    }
    budget -= text.data.length;
  }
  if (!last) return { html, cut: false };
  let cut = last.data.length > budget;
  if (cut) last.data = cutAt(last.data, budget);
  for (let node: Node | null = last; node && node !== root; node = node.parentNode)
    while (node.nextSibling) {
      node.nextSibling.remove();
      cut = true;
    }
  return cut ? { html: template.innerHTML, cut } : { html, cut: false };
}

/**
 * What a clamped view holds, where it is not text of the row's own size:
 * highlighted code (larger, so fewer of its lines fit), or captured HTML on
 * its sheet (which the box then draws, fading into the sheet).
 */
export type ClampLook = "code" | "sheet";

/**
 * The box of a clamped view: its content cut at the last of the lines, with
 * the fade while the content goes on, because the view was drawn cut
 * (`cut`) or what it drew is taller than the lines.
 */
export function Clamp({ cut, look, children }: { cut: boolean; look?: ClampLook; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [overflows, setOverflows] = useState(false);
  useLayoutEffect(() => {
    const outer = box.current;
    const inner = outer?.firstElementChild;
    if (cut || !outer || !inner || typeof ResizeObserver === "undefined") return;
    // Only what was drawn is measured, and only when its size changes.
    const observer = new ResizeObserver(() => setOverflows(inner.getBoundingClientRect().height > outer.clientHeight + 1));
    observer.observe(inner);
    observer.observe(outer);
    return () => observer.disconnect();
  }, [cut]);
  return (
    <div ref={box} className="preview-clamp" data-look={look} data-continues={cut || overflows || undefined}>
      <div className="preview-clamp-content">{children}</div>
    </div>
  );
}
