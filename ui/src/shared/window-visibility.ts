// Whether the panel's window is shown, and the moments it is shown again or
// gains focus, read from the page: the web view reports a hidden window as a
// hidden document. Work that only matters while the user can see the panel
// (the remote change feed and its poll) follows it.

export interface WindowVisibility {
  isVisible(): boolean;
  /** Called with the new state whenever the window is shown or hidden. */
  onVisibilityChange(listener: (visible: boolean) => void): () => void;
  /** Called whenever the window gains focus. */
  onFocus(listener: () => void): () => void;
}

/** The page's own visibility and focus. */
export function pageVisibility(doc: Document = document, win: Window = window): WindowVisibility {
  return {
    isVisible: () => doc.visibilityState !== "hidden",
    onVisibilityChange(listener) {
      const changed = () => listener(doc.visibilityState !== "hidden");
      doc.addEventListener("visibilitychange", changed);
      return () => doc.removeEventListener("visibilitychange", changed);
    },
    onFocus(listener) {
      const focused = () => listener();
      win.addEventListener("focus", focused);
      return () => win.removeEventListener("focus", focused);
    },
  };
}
