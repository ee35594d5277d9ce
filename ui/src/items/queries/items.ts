// The cache entries of a scope's items, each as its key and its read
// together: the paged list, the totals, the earliest date, the new items a
// filter hides and the filter options, all keyed ["items", scope, kind, …],
// and one item by id. `prefix` names every entry of a scope, or of one kind
// within it, for re-reads and the refresh hub.
import { infiniteQueryOptions, queryOptions, type Query } from "@tanstack/react-query";
import type { FilterOptionsRequest } from "../client";
import { canonicalFilter, filterKey, nextPageRequest, type FilterInput, type PageRequest } from "../filter";
import type { ItemStore } from "../store";

export type ItemsKind = "list" | "total" | "earliest" | "hidden-arrivals" | "filter-options";

/** Every entry of a scope, or of one kind of it. */
export function prefix(scope: string | null): readonly ["items", string | null];
export function prefix<K extends ItemsKind>(scope: string | null, kind: K): readonly ["items", string | null, K];
export function prefix(scope: string | null, kind?: ItemsKind) {
  return kind === undefined ? (["items", scope] as const) : (["items", scope, kind] as const);
}

/** The key of the list's pages under a filter key, for the reads and writes of its cached pages. */
export const listKey = (scope: string | null, key: string) => [...prefix(scope, "list"), key] as const;

/** How long at most a page read ahead of its filter counts as fresh, if no list draws with it. */
const READ_AHEAD_FRESH_MS = 1000;

// The list entries whose first page was read ahead of their filter, with the
// time of that read's answer: that answer, and no later one, is fresh until
// the lists have drawn with the filter, so that they show it without reading
// it again. Any other answer is stale at once.
const readAhead = new WeakMap<object, number>();

/** Marks the answer an entry now holds as read ahead of its filter. */
export function markReadAhead(query: Query): void {
  readAhead.set(query, query.state.dataUpdatedAt);
}

/** Ends the freshness of a read ahead: the lists have drawn with its filter. */
export function dropReadAhead(query: Query | undefined): void {
  if (query) readAhead.delete(query);
}

/** Whether the answer an entry holds is one read ahead of its filter, still fresh. */
export function isReadAhead(query: Query | undefined): boolean {
  return query !== undefined && readAhead.get(query) === query.state.dataUpdatedAt && !query.isStaleByTime(READ_AHEAD_FRESH_MS);
}

/** The pages of the list under a filter, read by the page request rule. */
export function list(store: ItemStore, scope: string | null, filter: FilterInput) {
  return infiniteQueryOptions({
    queryKey: listKey(scope, filterKey(filter)),
    queryFn: ({ pageParam }) => store.getItemsPage(pageParam, filter),
    initialPageParam: {} as PageRequest,
    getNextPageParam: (last, all) => nextPageRequest(last, all.length - 1) ?? undefined,
    staleTime: (query) => (readAhead.get(query) === query.state.dataUpdatedAt ? READ_AHEAD_FRESH_MS : 0),
  });
}

/** The total of a filter. */
export function total(store: ItemStore, scope: string | null, filter: FilterInput) {
  return queryOptions({
    queryKey: [...prefix(scope, "total"), filterKey(filter)] as const,
    queryFn: () => store.getItemsTotal(canonicalFilter(filter)),
  });
}

/** When the earliest item was copied (null: no items). */
export function earliest(store: ItemStore, scope: string | null) {
  return queryOptions({ queryKey: prefix(scope, "earliest"), queryFn: () => store.getEarliestCreatedAt() });
}

/**
 * How many items arrived since `mark` that the filter hides; the collection
 * id names the mark's scope. Read only once there is a mark.
 */
export function hiddenArrivals(store: ItemStore, scope: string | null, filter: FilterInput, collection: string | null, mark: number | null) {
  return queryOptions({
    queryKey: [...prefix(scope, "hidden-arrivals"), collection, filterKey(filter), mark] as const,
    queryFn: () => store.arrivals.countHidden({ filter: canonicalFilter(filter), since: mark! }),
  });
}

export type FilterOptionsOf = Pick<FilterOptionsRequest, "dimension" | "collection" | "collections" | "search" | "selected">;

/**
 * The pages of one dimension's filter options, read by cursor. A scope of
 * several collections counts them all, and names its entry by their ids.
 */
export function filterOptions(store: ItemStore, scope: string | null, request: FilterOptionsOf) {
  const { dimension, search, selected } = request;
  const idOf = (value: string | { id: string }) => (typeof value === "string" ? value : value.id);
  const collection = request.collection === undefined ? null : idOf(request.collection);
  const collections = collection === null && request.collections && request.collections.length > 0 ? request.collections.map(idOf) : null;
  return infiniteQueryOptions({
    queryKey: [...prefix(scope, "filter-options"), dimension, collections ?? collection, search ?? "", selected ?? []] as const,
    queryFn: ({ pageParam }) =>
      store.getFilterOptions({
        dimension,
        ...(collection !== null ? { collection } : {}),
        ...(collections !== null ? { collections } : {}),
        ...(search ? { search } : {}),
        ...(selected && selected.length > 0 ? { selected } : {}),
        ...(pageParam !== null ? { cursor: pageParam } : {}),
      }),
    initialPageParam: null as string | null,
    getNextPageParam: (last) => last.nextCursor ?? undefined,
  });
}

/** One item by id; `attempt` counts the retries, so that each reads afresh. */
export function item(store: ItemStore, id: string | null, attempt: number) {
  return queryOptions({ queryKey: ["item", id, attempt] as const, queryFn: () => store.getItem(id!) });
}
