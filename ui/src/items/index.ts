// The history data layer as the rest of the interface uses it.
export { createApplicationItems, type ApplicationItems } from "./application-items";
export { ItemStoreError, type ItemStoreErrorCode } from "./errors";
export { canonicalFilter, filterKey, isActiveFilter, type FilterInput, type ItemsFilter, type PageRequest } from "./filter";
export { createItemsClient, MAX_EXCLUDED_ITEMS, type ItemsClient } from "./client";
export { createLocalResets, clearLocalSettings, type LocalResets, type SyncEngines } from "./reset";
export { createItemsRuntime, ItemsProvider, LOCAL_SCOPE, useItemsRuntime, type ItemsRuntime } from "./runtime";
export { useItemList, type ItemList } from "./item-list";
export * from "./view-state";
