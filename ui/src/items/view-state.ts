// The smaller state objects of the history views: totals, the earliest
// date, one item, the filter and its options, the new items a filter hides,
// the collections and the tags. Each reads through the keyed cache and
// registers with the refresh hub for the notices that concern it. Their
// keys and reads come from the query factories of queries/.
import { hashKey, useInfiniteQuery, useQuery, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { nanoid } from "nanoid";
import { useCallback, useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import type { ItemsChange } from "./changes";
import { isNotFound } from "./errors";
import {
  canonicalFilter,
  differsFromScope,
  filterCollectionId,
  isActiveFilter,
  scopeBase,
  type DateRange,
  type FilterInput,
  type ItemSourceRef,
  type ItemsFilter,
} from "./filter";
import * as collectionQueries from "./queries/collections";
import * as itemQueries from "./queries/items";
import * as tagQueries from "./queries/tags";
import type { Revalidate } from "./refresh";
import { useItemsRuntime, type ItemsRuntime } from "./runtime";
import type { Collection, CollectionSettings, CreateCollectionSettings, FilterOption, Item } from "../host/item-records";

export type ReadStatus = "idle" | "loading" | "unavailable" | "ready";

/**
 * Registers with the hub under `key` a handler that, on the notices `wanted`
 * lets through, reads the cache entry `key` again, or with `under` every
 * entry the key is a prefix of.
 */
function useRereadOn(key: QueryKey | null, wanted: (change: ItemsChange) => boolean, match: "exact" | "under" = "exact") {
  const { hub, queryClient } = useItemsRuntime();
  const wantedRef = useRef(wanted);
  wantedRef.current = wanted;
  // The effect runs again only for a key the cache tells apart; the key it
  // captures is the one of the render that ran it.
  const hash = key === null ? null : hashKey(key);
  useEffect(() => {
    if (key === null) return;
    return hub.acquire(key, {
      apply: (change): Revalidate => (wantedRef.current(change) ? { revalidate: "all" } : { revalidate: "none" }),
      refresh: () => queryClient.invalidateQueries({ queryKey: key, exact: match === "exact" }),
    });
  }, [hub, queryClient, hash, match]);
}

const everyNotice = () => true;
const notTouch = (change: ItemsChange) => change.kind !== "touch";

/** Every total of a scope read again. */
export function rereadTotals(queryClient: QueryClient, scope: string | null): Promise<void> {
  return queryClient.invalidateQueries({ queryKey: itemQueries.prefix(scope, "total") });
}

export interface ItemTotals {
  status: ReadStatus;
  totalCount: number | undefined;
}

export function useItemTotals(filter: FilterInput, enabled = true): ItemTotals {
  const { store, scope } = useItemsRuntime();
  const on = enabled && scope !== null;
  const query = useQuery({ ...itemQueries.total(store, scope, filter), enabled: on });
  const status: ReadStatus = !on ? "idle" : query.isError ? "unavailable" : query.data ? "ready" : "loading";
  return { status, totalCount: query.data?.totalCount };
}

/** Keeps every total of the scope fresh: touches count only while the filter narrows its scope. */
export function useTotalsRefresh(filter: FilterInput): void {
  const { scope } = useItemsRuntime();
  const differs = differsFromScope(filter);
  useRereadOn(scope === null ? null : itemQueries.prefix(scope, "total"), (change) => change.kind !== "touch" || differs, "under");
}

export interface EarliestItemDate {
  createdAt: string | null | undefined;
  status: "loading" | "unavailable" | "empty" | "ready";
}

export function useEarliestItemDate(): EarliestItemDate {
  const { store, scope } = useItemsRuntime();
  const options = itemQueries.earliest(store, scope);
  const query = useQuery({ ...options, enabled: scope !== null });
  useRereadOn(scope === null ? null : options.queryKey, notTouch);
  if (scope === null || query.isPending) return { createdAt: undefined, status: query.isError ? "unavailable" : "loading" };
  if (query.isError) return { createdAt: undefined, status: "unavailable" };
  return query.data === null ? { createdAt: null, status: "empty" } : { createdAt: query.data, status: "ready" };
}

export interface ItemLoader {
  status: "idle" | "loading" | "loaded" | "notFound" | "error";
  item: Item | undefined;
  retry(): void;
}

export function useItemLoader(itemId: string | null | undefined): ItemLoader {
  const { store } = useItemsRuntime();
  const [attempt, setAttempt] = useState(0);
  const query = useQuery({ ...itemQueries.item(store, itemId ?? null, attempt), enabled: Boolean(itemId) });
  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  if (!itemId) return { status: "idle", item: undefined, retry };
  if (query.isError) return { status: isNotFound(query.error) ? "notFound" : "error", item: undefined, retry };
  if (query.data) return { status: "loaded", item: query.data, retry };
  return { status: "loading", item: undefined, retry };
}

// ---------------------------------------------------------------------------
// The filter

export type FilterDimension = "search" | "range" | "tags" | "sources" | "types" | "collection";

export interface FilterState {
  filter: ItemsFilter;
  isActive: boolean;
  setSearch(text: string): void;
  addTag(name: string): void;
  addSource(source: ItemSourceRef): void;
  addType(type: string): void;
  setRange(range: DateRange | null): void;
  setCollections(ids: string[]): void;
  remove(what: { dimension: FilterDimension; value?: unknown }): void;
  reset(): void;
}

/** The filter with both collection fields replaced by `ids`. */
export function withCollections(filter: ItemsFilter, ids: readonly string[]): ItemsFilter {
  const { collection: _one, collections: _many, ...rest } = filter;
  return canonicalFilter({ ...rest, collections: [...ids] });
}

/** The filter without one dimension or one value of it. */
export function withoutFilterPart(filter: ItemsFilter, dimension: FilterDimension, value?: unknown): ItemsFilter {
  const f: FilterInput = { ...filter };
  switch (dimension) {
    case "search":
      delete f.search;
      break;
    case "range":
      delete f.range;
      break;
    case "tags":
      f.tags = (filter.tags ?? []).filter((t) => t !== value);
      break;
    case "types":
      f.types = (filter.types ?? []).filter((t) => t !== value);
      break;
    case "sources": {
      const s = value as ItemSourceRef | undefined;
      f.sources = (filter.sources ?? []).filter((x) => !(x.kind === s?.kind && x.id === s?.id));
      break;
    }
    case "collection":
      if (value === undefined || value === null) {
        delete f.collection;
        delete f.collections;
      } else {
        const id = typeof value === "string" ? value : (value as { id?: string }).id;
        if (filter.collection?.id === id) delete f.collection;
        f.collections = (filter.collections ?? []).filter((c) => c.id !== id);
      }
      break;
  }
  return canonicalFilter(f);
}

export function useFilterState(): FilterState {
  const { state } = useItemsRuntime();
  const filter = useStore(state, (s) => s.filter);
  const edit = (change: (f: ItemsFilter) => FilterInput) =>
    state.setState((s) => ({ filter: canonicalFilter(change(s.filter)) }));
  return {
    filter,
    isActive: isActiveFilter(filter),
    setSearch: (text) => edit((f) => ({ ...f, search: text })),
    addTag: (name) => edit((f) => ({ ...f, tags: [...(f.tags ?? []), name] })),
    addSource: (source) => edit((f) => ({ ...f, sources: [...(f.sources ?? []), source] })),
    addType: (type) => edit((f) => ({ ...f, types: [...(f.types ?? []), type] })),
    setRange: (range) =>
      edit((f) => {
        const { range: _old, ...rest } = f;
        return range === null ? rest : { ...rest, range };
      }),
    setCollections: (ids) => edit((f) => withCollections(f, ids)),
    remove: ({ dimension, value }) => edit((f) => withoutFilterPart(f, dimension, value)),
    reset: () => edit((f) => scopeBase(f)),
  };
}

export interface FilterOptionsList {
  options: FilterOption[];
  selected: FilterOption[];
  totalOptions: number | null | undefined;
  status: ReadStatus;
  hasMore: boolean;
  isLoadingMore: boolean;
  loadMore(): void;
}

export function useFilterOptionsList(
  request: itemQueries.FilterOptionsOf,
  enabled = true,
): FilterOptionsList {
  const { store, scope } = useItemsRuntime();
  const read = itemQueries.filterOptions(store, scope, request);
  const on = enabled && scope !== null;
  const query = useInfiniteQuery({ ...read, enabled: on });
  useRereadOn(on ? read.queryKey : null, everyNotice);
  const pages = query.data?.pages ?? [];
  const seen = new Set<string>();
  const options = pages.flatMap((p) => p.options).filter((o) => !seen.has(o.id) && Boolean(seen.add(o.id)));
  const status: ReadStatus = !on ? "idle" : query.isError ? "unavailable" : pages.length > 0 ? "ready" : "loading";
  return {
    options,
    selected: pages[0]?.selected ?? [],
    totalOptions: pages[0]?.totalOptions,
    status,
    hasMore: query.hasNextPage,
    isLoadingMore: query.isFetchingNextPage,
    loadMore: () => {
      if (query.hasNextPage && !query.isFetchingNextPage) void query.fetchNextPage();
    },
  };
}

export interface HiddenArrivals {
  count: number | undefined;
  status: "idle" | "loading" | "unavailable" | "ready";
}

/** How many new items the current filter hides, counted from a mark taken when it began to narrow its scope. */
export function useHiddenArrivals(filter: FilterInput): HiddenArrivals {
  const { store, scope } = useItemsRuntime();
  const differs = differsFromScope(filter);
  const collection = filterCollectionId(filter);
  const [mark, setMark] = useState<{ value: number | null; failed: boolean }>({ value: null, failed: false });
  const requests = useRef(0);
  const supported = typeof store.arrivals?.mark === "function" && typeof store.arrivals?.countHidden === "function";
  useEffect(() => {
    const request = ++requests.current;
    setMark({ value: null, failed: false });
    if (!supported || !differs || scope === null) return;
    store.arrivals.mark().then(
      (value) => request === requests.current && setMark({ value, failed: false }),
      () => request === requests.current && setMark({ value: null, failed: true }),
    );
  }, [store, supported, differs, collection, scope]);
  const on = supported && differs && mark.value !== null;
  const options = itemQueries.hiddenArrivals(store, scope, filter, collection, mark.value);
  const query = useQuery({ ...options, enabled: on });
  useRereadOn(on ? options.queryKey : null, everyNotice);
  if (!supported) return { count: undefined, status: "unavailable" };
  if (!differs) return { count: undefined, status: "idle" };
  if (mark.failed || query.isError) return { count: undefined, status: "unavailable" };
  if (query.data === undefined) return { count: undefined, status: "loading" };
  return { count: query.data, status: "ready" };
}

// ---------------------------------------------------------------------------
// Collections and tags

export const MAX_COLLECTION_NAME = 100;

function collectionName(name: string): string | null {
  const trimmed = name.trim();
  return trimmed.length >= 1 && trimmed.length <= MAX_COLLECTION_NAME ? trimmed : null;
}

export interface CollectionList {
  collections: Collection[];
  isReady: boolean;
  isLoading: boolean;
  status: ReadStatus;
  supported: boolean;
  create(name: string, color?: string, icon?: string | null): Promise<Collection | null>;
  rename(id: string, name: string): Promise<Collection | null>;
  remove(id: string): Promise<void>;
  move(itemId: string, collectionId: string): Promise<void>;
  revalidate(): Promise<void>;
  /** The panel's full operations, each followed by a new read like the ones above. */
  createCollection(settings: CreateCollectionSettings): Promise<Collection>;
  updateCollection(id: string, settings: CollectionSettings): Promise<Collection>;
  deleteCollection(id: string): Promise<void>;
}

export function useCollectionList(): CollectionList {
  const { store, scope, queryClient } = useItemsRuntime();
  const supported = store.collections !== undefined;
  const on = supported && scope !== null;
  const query = useQuery({ ...collectionQueries.list(store, scope), enabled: on });
  const revalidate = async () => {
    await Promise.all([
      queryClient.invalidateQueries({ queryKey: collectionQueries.prefix(scope), exact: true }),
      rereadTotals(queryClient, scope),
    ]);
  };
  useRereadOn(on ? collectionQueries.prefix(scope) : null, notTouch);
  const after = async <T,>(work: () => Promise<T>) => {
    try {
      return await work();
    } finally {
      await revalidate();
    }
  };
  const status: ReadStatus = !on ? "idle" : query.isError ? "unavailable" : query.data ? "ready" : "loading";
  return {
    collections: query.data ?? [],
    isReady: status === "ready",
    isLoading: status === "loading",
    status,
    supported,
    async create(name, color = "blue", icon = null) {
      const trimmed = collectionName(name);
      if (trimmed === null) return null;
      return after(() => store.collections.createCollection({ id: nanoid(), name: trimmed, color, icon }));
    },
    async rename(id, name) {
      const trimmed = collectionName(name);
      if (trimmed === null) return null;
      return after(() => store.collections.renameCollection(id, trimmed));
    },
    remove: (id) => after(() => store.collections.deleteCollection(id)),
    move: (itemId, collectionId) => after(async () => void (await store.collections.moveItems({ collectionId, itemIds: [itemId] }))),
    revalidate,
    createCollection: (settings) => after(() => store.collections.createCollection(settings)),
    updateCollection: (id, settings) => after(() => store.collections.updateCollection(id, settings)),
    deleteCollection: (id) => after(() => store.collections.deleteCollection(id)),
  };
}

export interface TagList {
  tags: Array<{ name: string }>;
  error: unknown;
  isLoading: boolean;
  isCreating: boolean;
  isDeleting: boolean;
  createTag(args: { itemId: string; tagName: string }): Promise<void>;
  deleteTag(args: { itemId: string; tagName: string }): Promise<void>;
}

export type TagOperations = Pick<TagList, "createTag" | "deleteTag">;

/** Attaching and detaching a tag, each followed by a new read of the tag list. */
export function tagOperations({ tags, queryClient }: Pick<ItemsRuntime, "tags" | "queryClient">): TagOperations {
  const reload = () => queryClient.invalidateQueries({ queryKey: tagQueries.prefix(), exact: true });
  return {
    async createTag({ itemId, tagName }) {
      const name = tagName.trim();
      if (name === "") throw new Error("Tag name is required");
      await tags.attachTag({ itemId, tagName: name });
      await reload();
    },
    async deleteTag({ itemId, tagName }) {
      await tags.detachTag({ itemId, tagName });
      await reload();
    },
  };
}

export function useTagList(): TagList {
  const runtime = useItemsRuntime();
  const query = useQuery(tagQueries.list(runtime.tags));
  const [creating, setCreating] = useState(0);
  const [deleting, setDeleting] = useState(0);
  const ops = tagOperations(runtime);
  const busy = async (set: typeof setCreating, work: () => Promise<void>) => {
    set((n) => n + 1);
    try {
      await work();
    } finally {
      set((n) => n - 1);
    }
  };
  return {
    tags: query.data ?? [],
    error: query.error,
    isLoading: query.isLoading,
    isCreating: creating > 0,
    isDeleting: deleting > 0,
    createTag: (args) => busy(setCreating, () => ops.createTag(args)),
    deleteTag: (args) => busy(setDeleting, () => ops.deleteTag(args)),
  };
}
