// One focus drawn at a time. The web view keeps drawing an element as
// focused when it loses the focus while the window is hidden or inactive:
// after a paste the panel hides with the picked row focused, and when the
// next summons moves the focus to the search field, the row keeps its ring
// beside the field's caret, because the row's style is never worked out
// again. Here every element that loses the focus has its style worked out
// again once the focus has moved on.

const RESTYLE = "--tessaron-restyle";

function restyle(element: HTMLElement | SVGElement) {
  if (!element.isConnected) return;
  element.style.setProperty(RESTYLE, "1");
  // Reading the style works it out again now, with the focus where it is.
  void getComputedStyle(element).getPropertyValue(RESTYLE);
  element.style.removeProperty(RESTYLE);
}

/** Installs the rule on `doc`; answers its removal. */
export function restyleOnFocusLoss(doc: Document = document): () => void {
  const view = doc.defaultView ?? window;
  const onFocusOut = (event: FocusEvent) => {
    const element = event.target;
    if (element instanceof view.HTMLElement || element instanceof view.SVGElement) view.setTimeout(() => restyle(element), 0);
  };
  doc.addEventListener("focusout", onFocusOut, true);
  return () => doc.removeEventListener("focusout", onFocusOut, true);
}
