// The shared state of the history: the filter, pending items, the
// selection, the last (scope, filter key) pair the list saw, and the flags
// other views read. It lives outside the components so that it survives the
// list being re-created.
import { createStore, type StoreApi } from "zustand/vanilla";
import { canonicalFilter, type ItemsFilter } from "./filter";
import { NOTHING_SELECTED, type Selection } from "./selection";
import type { Item } from "../host/item-records";

export interface SeenPair {
  scope: string;
  filterKey: string;
}

export interface ItemsSharedState {
  filter: ItemsFilter;
  /** Items shown before the store has answered, newest first. */
  pendingItems: Item[];
  selection: Selection;
  lastSeen: SeenPair | null;
  listIsLoading: boolean;
  allPagesLoaded: boolean;
}

export type ItemsState = StoreApi<ItemsSharedState>;

export function createItemsState(initial: Partial<ItemsSharedState> = {}): ItemsState {
  return createStore<ItemsSharedState>(() => ({
    filter: canonicalFilter({}),
    pendingItems: [],
    selection: NOTHING_SELECTED,
    lastSeen: null,
    listIsLoading: true,
    allPagesLoaded: false,
    ...initial,
  }));
}
