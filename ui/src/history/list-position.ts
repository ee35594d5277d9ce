// Where the history list was left: its scroll position and measured rows,
// kept for the items runtime (which outlives the page) under the filter it
// was shown for, so that coming back from another page, such as the
// settings, finds the list where it was. A position kept for another filter
// is not used: a new filter starts at the newest item.
import type { StateSnapshot } from "react-virtuoso";
import type { ItemsState } from "../items/state";

export interface ListPosition {
  /** The position kept for this filter, if any. */
  restore(filterKey: string): StateSnapshot | undefined;
  keep(filterKey: string, snapshot: StateSnapshot): void;
}

const kept = new WeakMap<ItemsState, { filterKey: string; snapshot: StateSnapshot }>();

export function listPositionOf(state: ItemsState): ListPosition {
  return {
    restore(filterKey) {
      const position = kept.get(state);
      return position && position.filterKey === filterKey ? position.snapshot : undefined;
    },
    keep(filterKey, snapshot) {
      kept.set(state, { filterKey, snapshot });
    },
  };
}
