// The item store's records as the items area names them; host/item-records.ts
// declares them.
export type {
  ChangesPage,
  Collection,
  CollectionAudience,
  CollectionMember,
  CollectionSnapshot,
  FilterOption,
  FilterOptionsPage,
  Item,
  ItemFile,
  ItemSnapshot,
  ItemsPage,
  MoveItemsResult,
  RejectedSyncInput,
  RejectedSyncItem,
  RichAsset,
  RichClipboardContent,
  RichFormat,
  SourceApp,
} from "../host/item-records";
