// The item store's records as they cross between the interface and the
// native side (JSON, camelCase, null where a value is absent): what the store
// answers (only the fields the interface reads) and the requests the item
// commands take. They are described once in config/command-surface.json and
// generated into host/generated/records.ts; this module hands them on under
// the names the item code imports.

export type {
  ChangesPage,
  Collection,
  CollectionAudience,
  CollectionMember,
  CollectionRef,
  CollectionSettings,
  CollectionSnapshot,
  CreateCollectionSettings,
  CreateItem,
  DateRange,
  DeleteArgs,
  FilterOption,
  FilterOptionsArgs,
  FilterOptionsPage,
  Item,
  ItemFile,
  ItemSnapshot,
  ItemSourceRef,
  ItemType,
  ItemsFilter,
  ItemsPage,
  MoveArgs,
  MoveItemsResult,
  PageRequest,
  RejectedSyncInput,
  RejectedSyncItem,
  RichAsset,
  RichClipboardContent,
  RichFormat,
  RichItem,
  RichStructure,
  SourceApp,
  SyncStateKey,
} from "./generated/records";
