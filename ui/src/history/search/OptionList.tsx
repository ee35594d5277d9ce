// A virtualised list of option buttons: 36 px a row, at most 12.5rem high,
// ten rows drawn at first, the next page asked for at its end, and arrow,
// Home and End keys that move focus without wrapping, scrolling a row not yet
// drawn to the centre first.
import { useRef, type KeyboardEvent, type ReactNode } from "react";
import { Virtuoso, type VirtuosoHandle } from "react-virtuoso";

export const OPTION_HEIGHT_PX = 36;
const FIRST_ROWS = 10;

export interface OptionListProps<T> {
  options: readonly T[];
  keyOf(option: T): string;
  renderOption(option: T, index: number): ReactNode;
  hasMore?: boolean;
  loadMore?(): void;
  label?: string;
}

/** The index focus moves to for a key, or null when the key is not one of ours. */
export function nextOptionIndex(key: string, at: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return Math.min(at + 1, count - 1);
    case "ArrowUp":
      return Math.max(at - 1, 0);
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

const optionAt = (root: HTMLElement | null, index: number) =>
  root?.querySelector<HTMLElement>(`[data-option-index="${index}"]`) ?? null;

export function OptionList<T>({ options, keyOf, renderOption, hasMore = false, loadMore, label }: OptionListProps<T>) {
  const list = useRef<VirtuosoHandle>(null);
  const root = useRef<HTMLDivElement>(null);

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    const from = (event.target as HTMLElement).closest<HTMLElement>("[data-option-index]");
    if (!from) return;
    const target = nextOptionIndex(event.key, Number(from.dataset.optionIndex), options.length);
    if (target === null) return;
    event.preventDefault();
    const drawn = optionAt(root.current, target);
    if (drawn) {
      drawn.focus();
      return;
    }
    list.current?.scrollToIndex({ index: target, align: "center" });
    // The row is drawn once the list has scrolled; a few frames at most.
    let frames = 0;
    const focusWhenDrawn = () => {
      const row = optionAt(root.current, target);
      if (row) row.focus();
      else if (++frames < 10) requestAnimationFrame(focusWhenDrawn);
    };
    requestAnimationFrame(focusWhenDrawn);
  }

  return (
    <div ref={root} className="filter-options" role="group" aria-label={label} onKeyDown={onKeyDown}>
      <Virtuoso
        ref={list}
        style={{ height: `min(12.5rem, ${options.length * OPTION_HEIGHT_PX}px)` }}
        data={options as T[]}
        initialItemCount={Math.min(FIRST_ROWS, options.length)}
        fixedItemHeight={OPTION_HEIGHT_PX}
        computeItemKey={(_, option) => keyOf(option)}
        itemContent={(index, option) => renderOption(option, index)}
        endReached={() => {
          if (hasMore) loadMore?.();
        }}
      />
    </div>
  );
}
