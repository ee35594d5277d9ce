// What the history's state objects are built on: the application item
// store, the tag store, the refresh hub over the change feed, the shared
// state, the items scope and the keyed query cache, handed to the views by
// one provider. A start that opens on the history reads the first page
// before the page draws (startHistoryRuntime).
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createContext, useContext, type ReactNode } from "react";
import { createRefreshHub, type RefreshHub } from "./refresh";
import { canonicalFilter, type ItemsFilter } from "./filter";
import * as itemQueries from "./queries/items";
import { createItemsState, type ItemsState } from "./state";
import { createTagStore, type ItemStore, type TagStore } from "./store";

/** The one items scope of the desktop interface. */
export const LOCAL_SCOPE = "local-device";

/** The built-in collection every item lies in until it is moved. */
export const DEFAULT_COLLECTION = "default";

export interface ItemsRuntime {
  store: ItemStore;
  tags: TagStore;
  hub: RefreshHub;
  state: ItemsState;
  /** Null while there is no scope: nothing is read. */
  scope: string | null;
  queryClient: QueryClient;
}

export function createItemsQueryClient(): QueryClient {
  // Failures show as "unavailable" and are read again on the next notice or
  // filter change, never on focus or by retrying.
  return new QueryClient({ defaultOptions: { queries: { retry: false, refetchOnWindowFocus: false } } });
}

/** The shared state of a history page, starting at its first filter. */
export function historyState(store: Pick<ItemStore, "collections">): ItemsState {
  return createItemsState({ filter: initialFilter(store) });
}

export interface ItemsRuntimeOptions {
  store: ItemStore;
  scope?: string | null;
  state?: ItemsState;
  queryClient?: QueryClient;
  hub?: RefreshHub;
}

/** Where the history page starts: the Inbox when the store has collections, so that its first read is already scoped. */
export function initialFilter(store: Pick<ItemStore, "collections">): ItemsFilter {
  return canonicalFilter(store.collections ? { collection: { id: DEFAULT_COLLECTION } } : {});
}

export function createItemsRuntime({ store, scope = LOCAL_SCOPE, state, queryClient, hub }: ItemsRuntimeOptions): ItemsRuntime {
  return {
    store,
    tags: createTagStore(store),
    hub: hub ?? createRefreshHub(store.sync),
    state: state ?? createItemsState(),
    scope,
    queryClient: queryClient ?? createItemsQueryClient(),
  };
}

/** The history's runtime over the application's store, as the frame makes it. */
export function historyRuntime(store: ItemStore): ItemsRuntime {
  return createItemsRuntime({ store, state: historyState(store) });
}

/**
 * The history's runtime with the first page of its first filter asked for at
 * once, under the key and by the read the list itself uses: asked while the
 * page's code still loads, it is answered by the time the list first draws,
 * which then draws its rows at once instead of a loading view first. A failed
 * read is left to the list, which reads again when it starts.
 */
export function startHistoryRuntime(store: ItemStore): ItemsRuntime {
  const runtime = historyRuntime(store);
  void runtime.queryClient.prefetchInfiniteQuery(itemQueries.list(store, runtime.scope, runtime.state.getState().filter));
  return runtime;
}

const RuntimeContext = createContext<ItemsRuntime | null>(null);

export function ItemsProvider({ runtime, children }: { runtime: ItemsRuntime; children: ReactNode }) {
  return (
    <QueryClientProvider client={runtime.queryClient}>
      <RuntimeContext.Provider value={runtime}>{children}</RuntimeContext.Provider>
    </QueryClientProvider>
  );
}

export function useItemsRuntime(): ItemsRuntime {
  const runtime = useContext(RuntimeContext);
  if (!runtime) throw new Error("The history's state is used outside its provider");
  return runtime;
}
