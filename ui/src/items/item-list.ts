// The paged item list the history view binds to: pages read by the page
// request rule under the filter's key, pending items on top, the selection,
// the deletions and edits with the pages updated after them, and change
// notices applied locally or by a partial re-read through the hub.
import { keepPreviousData, useInfiniteQuery, type InfiniteData, type QueryKey } from "@tanstack/react-query";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { MAX_EXCLUDED_ITEMS, type CreateItem, type DeleteRequest } from "./client";
import { filterKey as keyOf, isActiveFilter, isDefaultOnly, type FilterInput, type ItemsFilter, type PageRequest } from "./filter";
import { applyChangeToPages, dropItems, pagesWith, rereadPages, type PageNeed } from "./pages";
import * as itemQueries from "./queries/items";
import { useItemsRuntime, type ItemsRuntime } from "./runtime";
import { checkAll, NOTHING_SELECTED, setChecked, withoutIds } from "./selection";
import type { TaggedItem, TaggedItemsPage } from "./store";
import type { Item } from "../host/item-records";

type Pages = InfiniteData<TaggedItemsPage, PageRequest>;

export interface ItemList {
  items: Array<Item | TaggedItem>;
  isLoading: boolean;
  isFiltering: boolean;
  isError: boolean;
  isCreating: boolean;
  isDeleting: boolean;
  isEditing: boolean;
  createItem(item: CreateItem): Promise<Item>;
  addPendingItem(item: Item): void;
  removePendingItem(id: string): void;
  deleteItem(request: DeleteRequest): Promise<number>;
  editItem(edit: { itemId: string; text: string }): Promise<void>;
  deleteAllItems(): Promise<number>;
  setItemChecked(id: string, checked: boolean): void;
  checkedItemIds: string[];
  checkAllItems(flag: boolean): void;
  isAllItemsChecked: boolean;
  excludedItemIds: string[];
  /** More exclusions than one delete may carry: "delete checked" is refused before any call. */
  exclusionLimitReached: boolean;
  loadedItemCount: number;
  allPagesLoaded: boolean;
  isLoadingMore: boolean;
  loadMoreItems(): void;
  deleteCheckedItems(): Promise<number>;
  refetchItems(): Promise<void>;
  patchLoadedItem(id: string, change: (item: TaggedItem) => TaggedItem): void;
}

/**
 * What an edit of an item's text changes in it: the text, and the snapshot
 * it holds marked as edited. As the store does, any JSON object is marked,
 * whether the interface can read it or not.
 */
export function textEdit(item: Item, text: string): Pick<Item, "text"> & Partial<Pick<Item, "richContent">> {
  const rich = item.richContent;
  const object = typeof rich === "object" && rich !== null && !Array.isArray(rich);
  return { text, ...(object ? { richContent: { ...rich, textEdited: true } } : {}) };
}

/** The ids a delete request names itself. */
function namedIds(request: DeleteRequest): string[] {
  if (request.itemIds && request.itemIds.length > 0) return request.itemIds;
  return request.itemId ? [request.itemId] : [];
}

/** Re-reads the list's loaded pages under `key` by `needs`, unless they changed meanwhile. */
async function reread(runtime: ItemsRuntime, key: QueryKey, filter: ItemsFilter, needs: PageNeed<TaggedItemsPage>) {
  const { queryClient, store } = runtime;
  const loaded = queryClient.getQueryData<Pages>(key);
  if (!loaded || loaded.pages.length === 0) {
    await queryClient.invalidateQueries({ queryKey: key, exact: true });
    return;
  }
  const fresh = await rereadPages(loaded, needs, (request) => store.getItemsPage(request, filter));
  // Pages loaded or replaced while this read ran win: read them all again.
  if (queryClient.getQueryData<Pages>(key) !== loaded) {
    await queryClient.invalidateQueries({ queryKey: key, exact: true });
    return;
  }
  queryClient.setQueryData<Pages>(key, fresh);
}

/**
 * Whether the list's entry under `key` was started from its first page for
 * the change to its filter already: read ahead of the filter, or asked for
 * by another list of the runtime drawn before this one.
 */
function startedAfresh(queryClient: ItemsRuntime["queryClient"], key: QueryKey): boolean {
  const query = queryClient.getQueryCache().find({ queryKey: key, exact: true });
  if (!query) return false;
  return itemQueries.isReadAhead(query) || (query.state.data === undefined && query.state.fetchStatus === "fetching");
}

/**
 * Reads the first page of the list under `filter` before the filter is set,
 * so that the list's first draw with it shows its rows. Nothing is read when
 * the filter is the one the list shows, or no list has drawn yet. Answers
 * once the page is in or the read failed.
 */
export async function readListAhead(runtime: Pick<ItemsRuntime, "store" | "state" | "scope" | "queryClient">, filter: FilterInput): Promise<void> {
  const { store, state, scope, queryClient } = runtime;
  const seen = state.getState().lastSeen;
  if (scope === null || !seen || (seen.scope === scope && seen.filterKey === keyOf(filter))) return;
  const read = itemQueries.list(store, scope, filter);
  // A list of this filter cached from before starts again from one page, as
  // the list would start it; a read already under way is waited for.
  if (!startedAfresh(queryClient, read.queryKey)) queryClient.removeQueries({ queryKey: read.queryKey, exact: true });
  await queryClient.prefetchInfiniteQuery(read);
  const query = queryClient.getQueryCache().find({ queryKey: read.queryKey, exact: true });
  if (query?.state.status === "success") itemQueries.markReadAhead(query);
}

function useBusy(): [boolean, <T>(work: () => Promise<T>) => Promise<T>] {
  const [count, setCount] = useState(0);
  const run = useCallback(async <T,>(work: () => Promise<T>) => {
    setCount((n) => n + 1);
    try {
      return await work();
    } finally {
      setCount((n) => n - 1);
    }
  }, []);
  return [count > 0, run];
}

export function useItemList(): ItemList {
  const runtime = useItemsRuntime();
  const { store, state, scope, queryClient, hub } = runtime;
  const filter = useStore(state, (s) => s.filter);
  const pending = useStore(state, (s) => s.pendingItems);
  const selection = useStore(state, (s) => s.selection);
  const fKey = keyOf(filter);
  const key = useMemo(() => itemQueries.listKey(scope, fKey), [fKey, scope]);

  // A new (scope, filter) pair clears the selection and, unless it is the
  // first pair ever seen, starts that filter's list again from one page
  // (unless a read ahead of the filter, or another list of the runtime,
  // started it so already). The cache entry goes before this render reads
  // it; the shared state is written once the render is committed.
  const seen = state.getState().lastSeen;
  const pairChanged = scope !== null && (!seen || seen.scope !== scope || seen.filterKey !== fKey);
  const restarted = useRef<string | null>(null);
  const pairText = JSON.stringify([scope, fKey]);
  if (pairChanged && seen && restarted.current !== pairText) {
    restarted.current = pairText;
    if (!startedAfresh(queryClient, key)) {
      queryClient.removeQueries({ queryKey: key, exact: true });
      // Asked for here rather than once the page has drawn: the drawing
      // need not hold the read up.
      void queryClient.prefetchInfiniteQuery(itemQueries.list(store, scope, filter));
    }
  }
  useLayoutEffect(() => {
    if (scope === null) return;
    const last = state.getState().lastSeen;
    if (last && last.scope === scope && last.filterKey === fKey) return;
    state.setState({ lastSeen: { scope, filterKey: fKey }, selection: NOTHING_SELECTED });
  }, [state, scope, fKey]);

  const query = useInfiniteQuery({
    ...itemQueries.list(store, scope, filter),
    placeholderData: keepPreviousData,
    enabled: scope !== null,
  });
  // Once every list of the runtime has taken the entry up (their switches
  // run in this commit's effects), a page read ahead of the filter is as
  // stale as any other.
  useEffect(() => {
    const timer = setTimeout(() => itemQueries.dropReadAhead(queryClient.getQueryCache().find({ queryKey: key, exact: true })));
    return () => clearTimeout(timer);
  }, [queryClient, key]);

  const shown = query.data;
  const loadedItems = useMemo(() => shown?.pages.flatMap((page) => page.items) ?? [], [shown]);
  const showPending = !isActiveFilter(filter) || isDefaultOnly(filter);
  const items = useMemo(() => {
    if (!showPending || pending.length === 0) return loadedItems;
    const loaded = new Set(loadedItems.map((item) => item.id));
    return [...pending.filter((item) => !loaded.has(item.id)), ...loadedItems];
  }, [showPending, pending, loadedItems]);
  const loadedItemCount = items.length;
  const isLoading = query.isLoading;
  const allPagesLoaded = shown !== undefined && !query.isPlaceholderData && !query.hasNextPage;

  useEffect(() => {
    state.setState({ listIsLoading: isLoading, allPagesLoaded });
  }, [state, isLoading, allPagesLoaded]);

  // Change notices: applied to the loaded pages, or a partial re-read.
  const filterRef = useRef(filter);
  filterRef.current = filter;
  useEffect(() => {
    if (scope === null) return;
    const ownFilter = filterRef.current;
    return hub.acquire(key, {
      apply(change) {
        const applied = applyChangeToPages(queryClient.getQueryData<Pages>(key), change, ownFilter);
        if (applied.pages) queryClient.setQueryData<Pages>(key, applied.pages as Pages);
        return applied.revalidate === "pagesWith" ? { revalidate: "pagesWith", ids: applied.ids } : { revalidate: applied.revalidate };
      },
      refresh: (what) => reread(runtime, key, ownFilter, pagesWith(what)),
    });
  }, [hub, key, scope, queryClient, runtime]);

  const [isCreating, creating] = useBusy();
  const [isDeleting, deleting] = useBusy();
  const [isEditing, editing] = useBusy();

  const rereadIds = useCallback(
    (ids: string[]) => reread(runtime, key, filter, pagesWith({ all: ids.length === 0, ids: new Set(ids) })),
    [runtime, key, filter],
  );

  // After a deletion: the named items leave the loaded pages at once, then
  // exactly the pages that held them before the call are read again (the
  // native delete notice may have taken them out already).
  const updateAfterDeletion = useCallback(
    async (request: DeleteRequest, before: Pages | undefined) => {
      const ids = namedIds(request);
      const loaded = queryClient.getQueryData<Pages>(key);
      if (ids.length === 0 || !loaded || loaded.pages.length === 0) return rereadIds(ids);
      const gone = new Set(ids);
      const held = new Set<number>();
      for (const pages of [before, loaded])
        pages?.pages.forEach((page, at) => page.items.some((item) => gone.has(item.id)) && held.add(at));
      queryClient.setQueryData<Pages>(key, dropItems(loaded, gone).pages as Pages);
      await reread(runtime, key, filter, (_page, at) => held.has(at));
    },
    [queryClient, key, rereadIds, runtime, filter],
  );

  // Deletes; answers the count and the pages as they were before the call.
  const runDelete = useCallback(
    async (request: DeleteRequest): Promise<[number, Pages | undefined]> => {
      const before = queryClient.getQueryData<Pages>(key);
      try {
        return [await store.deleteItems(request), before];
      } catch (error) {
        await rereadIds(namedIds(request)).catch((reread) => console.error("Could not read the list again:", reread));
        throw error;
      }
    },
    [store, rereadIds, queryClient, key],
  );

  const clearSelection = useCallback(() => state.setState({ selection: NOTHING_SELECTED }), [state]);
  const everything = (): ItemsFilter => (isActiveFilter(filter) ? filter : { search: "*" });

  return {
    items,
    isLoading,
    isFiltering: query.isPlaceholderData && query.isFetching,
    isError: query.isError,
    isCreating,
    isDeleting,
    isEditing,
    createItem: (item) => creating(() => store.createItem(item)),
    addPendingItem: (item) => state.setState((s) => ({ pendingItems: [item, ...s.pendingItems.filter((p) => p.id !== item.id)] })),
    removePendingItem: (id) => state.setState((s) => ({ pendingItems: s.pendingItems.filter((p) => p.id !== id) })),
    deleteItem: (request) =>
      deleting(async () => {
        const names = namedIds(request).length > 0 || (request.excludedItemIds?.length ?? 0) > 0;
        if (!names && !isActiveFilter(request.filter ?? {})) return 0;
        const [count, before] = await runDelete(request);
        state.setState((s) => ({ selection: withoutIds(s.selection, namedIds(request)) }));
        await updateAfterDeletion(request, before);
        return count;
      }),
    editItem: ({ itemId, text }) =>
      editing(async () => {
        await store.updateItem(itemId, text);
        queryClient.setQueryData<Pages>(key, (old) =>
          old && { ...old, pages: old.pages.map((p) => ({ ...p, items: p.items.map((i) => (i.id === itemId ? { ...i, ...textEdit(i, text) } : i)) })) },
        );
        await reread(runtime, key, filter, () => true);
      }),
    deleteAllItems: () =>
      deleting(async () => {
        const request: DeleteRequest = { filter: everything() };
        const [count, before] = await runDelete(request);
        clearSelection();
        await updateAfterDeletion(request, before);
        return count;
      }),
    setItemChecked: (id, checked) =>
      state.setState((s) => ({
        selection: setChecked(s.selection, id, checked, { allPagesLoaded, loadedItemCount }),
      })),
    checkedItemIds: selection.checked,
    checkAllItems: (flag) => state.setState({ selection: checkAll(flag) }),
    isAllItemsChecked: selection.isAllChecked,
    excludedItemIds: selection.excluded,
    exclusionLimitReached: selection.isAllChecked && selection.excluded.length > MAX_EXCLUDED_ITEMS,
    loadedItemCount,
    allPagesLoaded,
    isLoadingMore: query.isFetchingNextPage,
    loadMoreItems: () => {
      if (!allPagesLoaded && !query.isFetching) void query.fetchNextPage();
    },
    deleteCheckedItems: () =>
      deleting(async () => {
        const request: DeleteRequest | null = selection.isAllChecked
          ? { filter: everything(), excludedItemIds: selection.excluded }
          : selection.checked.length > 0
            ? { itemIds: selection.checked }
            : null;
        if (!request) return 0;
        const [count, before] = await runDelete(request);
        clearSelection();
        await updateAfterDeletion(request, before);
        return count;
      }),
    refetchItems: () => reread(runtime, key, filter, () => true),
    patchLoadedItem: (id, change) =>
      queryClient.setQueryData<Pages>(key, (old) =>
        old && { ...old, pages: old.pages.map((p) => ({ ...p, items: p.items.map((i) => (i.id === id ? change(i) : i)) })) },
      ),
  };
}
