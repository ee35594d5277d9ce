// Moving the focus to another row (a row's PageUp and PageDown, the list's
// own keys): focus that row when it is drawn. A row not drawn yet is first
// waited for a few animation frames, since a list still drawing its first
// rows brings it in by itself; only then is the list asked to bring it into
// view, and focus is tried again on each of the next frames.
//
// The wait matters: the list keeps a row it was asked to bring in where it
// put it for as long as its rows go on changing size, so a needless request
// while the first rows are measured would pull the list back to that row
// under a user who is already paging on past it.

/** Whether a key came with a modifier (the row keys take none). */
export const hasModifier = (event: { altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }) =>
  event.altKey || event.ctrlKey || event.metaKey || event.shiftKey;

/** How many animation frames a row not drawn is waited for before the list is asked to bring it in. */
export const DRAW_WAIT_FRAMES = 2;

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
  const frame = options.requestFrame ?? ((callback: () => void) => void requestAnimationFrame(callback));
  let frames = 0;
  const retry = () => {
    const row = rowAt(from, index);
    if (row) {
      row.focus();
      return;
    }
    if (++frames === DRAW_WAIT_FRAMES) {
      if (!options.scrollRowIntoView) return;
      options.scrollRowIntoView(index);
    }
    if (frames < DRAW_WAIT_FRAMES + FOCUS_RETRY_FRAMES) frame(retry);
  };
  frame(retry);
}
