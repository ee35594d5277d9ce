// Keeps an element drawn above every open modal dialog: while one is open,
// the element lives as the last child of the dialog opened last, and goes
// back to its home once no modal dialog is open. A modal dialog is drawn in
// the page's top layer and makes everything outside it inert, so an element
// that must stay readable and reachable (the toast area) has to be inside
// the topmost one. Dialogs are followed through their "open" attribute, so
// every way of opening one (the shared modal dialog, the screenshot overlay)
// counts without telling this module.

/** Whether the dialog was shown as modal; an engine without the selector has no top layer to follow. */
function matchesModal(dialog: HTMLDialogElement): boolean {
  try {
    return dialog.matches(":modal");
  } catch {
    return false;
  }
}

/** Moves `node` into the topmost open modal dialog, or into `home`, from now on; answers the function that stops it. */
export function followTopmostDialog(node: HTMLElement, home: HTMLElement): () => void {
  const doc = home.ownerDocument;
  // The open modal dialogs in the order they opened; the last one is on top.
  let stack: HTMLDialogElement[] = [];
  const isModal = (dialog: HTMLDialogElement) => dialog.isConnected && dialog.open && matchesModal(dialog);

  const place = () => {
    stack = stack.filter(isModal);
    for (const dialog of doc.querySelectorAll("dialog")) {
      if (!stack.includes(dialog) && isModal(dialog)) stack.push(dialog);
    }
    const target = stack.at(-1) ?? home;
    if (node.parentNode !== target) target.appendChild(node);
  };

  const watch = new MutationObserver((records) => {
    // A dialog opened or closed, or the one holding the node left the page while open.
    if (!node.isConnected || records.some((record) => record.type === "attributes")) place();
  });
  watch.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["open"] });
  place();
  return () => {
    watch.disconnect();
    node.remove();
  };
}
