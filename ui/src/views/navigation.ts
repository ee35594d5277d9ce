// The page's path as the views read and change it: the document's location
// through the history API, so navigation never reloads the interface.
import { useSyncExternalStore } from "react";

const CHANGE = "tessaron:navigate";

export interface Navigate {
  (to: string, options?: { replace?: boolean }): void;
}

export const navigate: Navigate = (to, options) => {
  if (options?.replace) window.history.replaceState(null, "", to);
  else window.history.pushState(null, "", to);
  window.dispatchEvent(new Event(CHANGE));
};

function subscribe(listener: () => void): () => void {
  window.addEventListener(CHANGE, listener);
  window.addEventListener("popstate", listener);
  return () => {
    window.removeEventListener(CHANGE, listener);
    window.removeEventListener("popstate", listener);
  };
}

/** The current path and search text. */
export function useLocation(): { pathname: string; search: string } {
  const href = useSyncExternalStore(subscribe, () => window.location.pathname + window.location.search);
  const url = new URL(href, "http://page.invalid");
  return { pathname: url.pathname, search: url.search };
}
