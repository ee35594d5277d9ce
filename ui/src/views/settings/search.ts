// The settings search: which children of the active panel stay in view for a
// query. A heading starts a section, which matches as a whole when its title
// holds the query; footer elements end the section before them and belong to
// none; every other child shows when the query is empty, its section matched,
// or its text with the accessible labels inside it holds the query. A heading
// shows while any child of its section does. The hook runs the rule over the
// panel's elements, again whenever the panel's content changes.
import { useEffect, useState, type RefObject } from "react";
import { LOCALE } from "../../shared/catalogue";

export type PanelRole = "heading" | "footer" | "row";

export interface PanelChild {
  role: PanelRole;
  /** The child's text with the accessible labels of everything inside it. */
  text: string;
}

export interface SearchOutcome {
  shown: boolean[];
  /** "No settings found." is due: a query and nothing shown. */
  nothingFound: boolean;
}

export function normaliseQuery(text: string): string {
  return text.trim().toLocaleLowerCase(LOCALE);
}

export function filterPanel(children: readonly PanelChild[], searchText: string): SearchOutcome {
  const query = normaliseQuery(searchText);
  const holds = (text: string) => text.toLocaleLowerCase(LOCALE).includes(query);
  const shown = children.map(() => query === "");
  // Each section: its heading's index (or none) and the indexes of its children.
  let heading: number | null = null;
  let matched = false;
  const sectionOf: (number | null)[] = [];
  children.forEach((child, index) => {
    if (child.role === "heading") {
      heading = index;
      matched = query !== "" && holds(child.text);
      sectionOf.push(null);
      return;
    }
    if (child.role === "footer") {
      heading = null;
      matched = false;
    }
    sectionOf.push(heading);
    if (query === "" || matched || holds(child.text)) shown[index] = true;
  });
  children.forEach((child, index) => {
    if (child.role !== "heading" || query === "") return;
    shown[index] = children.some((_, other) => sectionOf[other] === index && shown[other]);
  });
  const nothingFound = query !== "" && !shown.some((visible, index) => visible && children[index]!.role !== "heading");
  return { shown, nothingFound };
}

/** The attribute that marks a panel child's role; a child without it is a row. */
export const ROLE_ATTRIBUTE = "data-settings-role";

function roleOf(element: Element): PanelRole {
  const role = element.getAttribute(ROLE_ATTRIBUTE);
  return role === "heading" || role === "footer" ? role : "row";
}

/** An element's text together with the accessible labels of it and everything inside it. */
export function searchableText(element: Element): string {
  const labels = [element, ...element.querySelectorAll("[aria-label]")]
    .map((node) => node.getAttribute("aria-label"))
    .filter((label): label is string => label !== null && label !== "");
  return [element.textContent ?? "", ...labels].join(" ");
}

/**
 * Hides the panel's children the query leaves out (through their hidden
 * attribute) and answers whether nothing was found; it runs again on every
 * change of the panel's content.
 */
export function usePanelSearch(panel: RefObject<HTMLElement | null>, searchText: string): boolean {
  const [nothingFound, setNothingFound] = useState(false);
  useEffect(() => {
    const element = panel.current;
    if (!element) return;
    const run = () => {
      const children = [...element.children];
      const outcome = filterPanel(
        children.map((child) => ({ role: roleOf(child), text: searchableText(child) })),
        searchText,
      );
      children.forEach((child, index) => {
        const hide = !outcome.shown[index];
        if ((child as HTMLElement).hidden !== hide) (child as HTMLElement).hidden = hide;
      });
      setNothingFound(outcome.nothingFound);
    };
    run();
    // Hiding changes the hidden attribute only, which the observer leaves alone.
    const observer = new MutationObserver(run);
    observer.observe(element, { childList: true, subtree: true, characterData: true, attributeFilter: ["aria-label"] });
    return () => observer.disconnect();
  }, [panel, searchText]);
  return nothingFound;
}
