// Moving the focus to another row (a row's PageUp and PageDown, the list's
// own keys): focus that row when it is drawn; otherwise ask the list to
// bring it into view and try again on each of the next animation frames.

/** Whether a key came with a modifier (the row keys take none). */
export const hasModifier = (event: { altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }) =>
  event.altKey || event.ctrlKey || event.metaKey || event.shiftKey;

/** How many animation frames focus is retried after the list was asked to scroll. */
export const FOCUS_RETRY_FRAMES = 30;

export interface RowFocusOptions {
  scrollRowIntoView?: (index: number) => void;
  requestFrame?: (callback: () => void) => void;
}

/** The row with `index` in the same list as `from`. */
function rowAt(from: Element, index: number): HTMLElement | null {
  const list = from.closest('[role="feed"]') ?? from.ownerDocument;
  return list.querySelector<HTMLElement>(`[data-row-index="${index}"]`);
}

export function focusRow(from: Element, index: number, options: RowFocusOptions = {}): void {
  if (index < 0) return;
  const found = rowAt(from, index);
  if (found) {
    found.focus();
    return;
  }
  if (!options.scrollRowIntoView) return;
  options.scrollRowIntoView(index);
  const frame = options.requestFrame ?? ((callback: () => void) => void requestAnimationFrame(callback));
  let left = FOCUS_RETRY_FRAMES;
  const retry = () => {
    const row = rowAt(from, index);
    if (row) row.focus();
    else if (--left > 0) frame(retry);
  };
  frame(retry);
}
