// The search texts' timing and the widening rule: a text reaches the filter
// only after 100 ms without a keystroke, and while a search runs the collection
// scope is widened to every collection and given back when the search ends.
import type { ItemsFilter } from "../../items/filter";

export const SEARCH_DELAY_MS = 100;

export interface Debouncer<T> {
  /** Restarts the quiet time with a new value. */
  push(value: T): void;
  /** Drops the pending value, if any. */
  cancel(): void;
  pending(): boolean;
}

/** Hands `fire` the last value pushed once `delay` ms pass without another push. */
export function createDebouncer<T>(fire: (value: T) => void, delay = SEARCH_DELAY_MS): Debouncer<T> {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    push(value) {
      cancel();
      timer = setTimeout(() => {
        timer = null;
        fire(value);
      }, delay);
    },
    cancel,
    pending: () => timer !== null,
  };
}

export interface ScopeChange {
  /** The collection ids the scope becomes, or undefined to leave it. */
  scope: string[] | undefined;
  /** The single-collection scope kept while the search runs. */
  remembered: string | null;
}

/**
 * What a new search text does to the collection scope. A search that starts
 * over one collection remembers it and clears the scope, so that it covers
 * every collection; a search that ends with the scope still empty gives the
 * remembered collection back. Several collections are a scope the user chose
 * for the search too: they stay.
 */
export function scopeForSearch(filter: ItemsFilter, text: string, remembered: string | null): ScopeChange {
  const searching = (filter.search ?? "") !== "";
  const starts = !searching && text !== "";
  const ends = searching && text === "";
  const single = filter.collection && !filter.collections ? filter.collection.id : null;
  if (starts && single !== null) return { scope: [], remembered: single };
  if (ends) {
    const empty = !filter.collection && !filter.collections;
    return { scope: empty && remembered !== null ? [remembered] : undefined, remembered: null };
  }
  return { scope: undefined, remembered };
}
