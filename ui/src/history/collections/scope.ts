// The collection scope's rules around the tabs: which tab is selected, when
// the tabs show, and the corrections the scope gets when collections are not
// supported, the first time they are, and when the scoped collection is gone.
// (Widening the scope while a search runs is the search bar's rule.)
import { useEffect, useRef } from "react";
import type { ItemsFilter } from "../../items/filter";
import type { CollectionList, FilterState } from "../../items/view-state";
import { INBOX_ID, scopeIds } from "../search/CollectionsPicker";

/** The tab that shows as selected: "all" while searching over every collection, else the scope's one id, else Inbox. */
export function selectedTab(filter: ItemsFilter): string {
  const ids = scopeIds(filter);
  if (ids.length === 0 && (filter.search ?? "") !== "") return "all";
  return ids.length === 1 ? ids[0]! : INBOX_ID;
}

export const isSearching = (filter: ItemsFilter) => (filter.search ?? "") !== "";

/** The tabs show while collections are supported, outside multi-select, and while the scope holds at most one collection. */
export function tabsShown(filter: ItemsFilter, supported: boolean, multiSelect: boolean): boolean {
  return supported && !multiSelect && scopeIds(filter).length <= 1;
}

export type ScopeCorrection = "none" | "clear" | "inbox";

export interface ScopeFacts {
  supported: boolean;
  /** The collection list has loaded: its ids are these. */
  loadedIds: readonly string[] | null;
  /** No correction has been made for supported collections before. */
  first: boolean;
}

/** What the scope needs, if anything, given the collections as they stand. */
export function scopeCorrection(filter: ItemsFilter, facts: ScopeFacts): ScopeCorrection {
  const ids = scopeIds(filter);
  if (!facts.supported) return ids.length > 0 ? "clear" : "none";
  if (facts.first && ids.length === 0) return "inbox";
  if (facts.loadedIds !== null && ids.length === 1 && ids[0] !== INBOX_ID && !facts.loadedIds.includes(ids[0]!)) return "inbox";
  return "none";
}

/** Keeps the filter's collection scope to the rules above while the history page is shown. */
export function useCollectionScope(list: CollectionList, filterState: FilterState): void {
  const first = useRef(true);
  const { filter } = filterState;
  const ops = useRef(filterState);
  ops.current = filterState;
  const loadedIds = list.status === "ready" ? list.collections.map((c) => c.id) : null;
  const loadedKey = loadedIds === null ? null : loadedIds.join("\n");
  const scopeKey = scopeIds(filter).join("\n");
  useEffect(() => {
    const correction = scopeCorrection(filter, { supported: list.supported, loadedIds, first: first.current });
    if (list.supported) first.current = false;
    if (correction === "clear") ops.current.remove({ dimension: "collection" });
    else if (correction === "inbox") ops.current.setCollections([INBOX_ID]);
    // The filter and the ids are read through their keys.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [list.supported, loadedKey, scopeKey]);
}
