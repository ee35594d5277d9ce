// The item store's records as they cross between the interface and the
// native side (JSON, camelCase, null where a value is absent): what the store
// answers (only the fields the interface reads) and the requests the item
// commands take. The typed calls of host/generated/commands.ts name them.

export type ItemType = "text" | "code" | "image" | "link" | "files" | "rich_content";

export interface ItemFile {
  name: string;
  mimeType: string | null;
  byteLength: number;
  assetId: string;
}

export interface SourceApp {
  id: string;
  name: string;
  iconPng: string | null;
}

export interface Item {
  id: string;
  text: string | null;
  /** null, an https URL, or "asset:" followed by an asset id of the item's folder. */
  image: string | null;
  /**
   * The rich snapshot as the store holds it: any JSON value a peer sent, kept
   * unchanged. Read it through `readRichContent` (rich-content.ts) only.
   */
  richContent: unknown;
  files: ItemFile[] | null;
  createdAt: string;
  updatedAt: string;
  contentType: ItemType | null;
  subType: string | null;
  sourceApp: SourceApp | null;
  itemSource: unknown;
  derivationKind: string | null;
  sourceItemId: string | null;
  sourceLanguage: string | null;
  targetLanguage: string | null;
  collectionId: string | null;
  contributorEmail: string | null;
  tags: string[];
}

export interface RichAsset {
  id: string;
  kind: "native" | "preview";
  contentType: string;
  byteLength: number;
}

export interface RichFormat {
  type: string;
  status: "captured" | "unavailable" | "too_large";
  /** Absent or null exactly when the type's bytes were not captured. */
  assetId?: string | null;
}

/** A structure recognised in a snapshot item: tables of cell texts, or a drawing scene's elements. */
export type RichStructure =
  | { kind: "table"; tables: Array<{ rows: string[][] }> }
  | { kind: "excalidraw"; elements: unknown[] };

/** One pasteboard item of a snapshot; the optional keys may be absent or null. */
export interface RichItem {
  formats: RichFormat[];
  text?: string | null;
  html?: string | null;
  images: string[];
  structure?: RichStructure | null;
}

/** The rich clipboard snapshot of version 1. */
export interface RichClipboardContent {
  version: 1;
  platform: "macos" | "portable";
  textEdited: boolean;
  assets: RichAsset[];
  items: RichItem[];
}

/** One page of items, newest update first; all four keys always present from the native store. */
export interface ItemsPage {
  items: Item[];
  nextCursor?: string | null;
  totalCount: number | null;
  pagesCount: number | null;
}

export interface CollectionMember {
  email: string;
  role: "editor" | "viewer";
}

export interface CollectionAudience {
  kind: "enterprise" | "group";
  role: "editor" | "viewer";
  enterpriseId: string;
  groupIds: string[];
  groupNames: string[];
}

export interface Collection {
  id: string;
  name: string;
  color: string | null;
  icon: string | null;
  ownerId: string | null;
  ownerEmail: string | null;
  visibility: "private" | "shared";
  role: "owner" | "editor" | "viewer";
  canManage?: boolean;
  audience?: CollectionAudience | null;
  members: CollectionMember[];
  createdAt: string | number;
  updatedAt: string | number;
}

export interface FilterOption {
  id: string;
  label: string;
  count: number;
  iconPng: string | null;
}

export interface FilterOptionsPage {
  options: FilterOption[];
  selected: FilterOption[];
  nextCursor: string | null;
  totalOptions: number | null;
}

export interface MoveItemsResult {
  moved: Array<{ itemId: string; collectionId: string }>;
}

/** The sync form of records; the data layer passes them through unread. */
export type ItemSnapshot = Record<string, unknown> & { id: string };
export type CollectionSnapshot = Record<string, unknown> & { id: string; deletedAt?: number | null };

export interface ChangesPage {
  items: ItemSnapshot[];
  collections: CollectionSnapshot[];
  next: string;
}

export type RejectedSyncItem = Record<string, unknown>;
export type RejectedSyncInput = Record<string, unknown>;

export interface ItemSourceRef {
  kind: string;
  id: string;
}

export interface DateRange {
  since?: string;
  before?: string;
}

export interface CollectionRef {
  id: string;
}

/** The canonical filter, as the native store reads it. */
export interface ItemsFilter {
  search?: string;
  tags?: string[];
  sources?: ItemSourceRef[];
  types?: ItemType[];
  range?: DateRange;
  collection?: CollectionRef;
  collections?: CollectionRef[];
}

export interface PageRequest {
  cursor?: string;
  page?: number;
  limit?: number;
}

/** The items a delete names: one, a list, or those of a filter less some. */
export interface DeleteArgs {
  itemId?: string;
  itemIds?: string[];
  excludedItemIds?: string[];
  filter?: ItemsFilter;
}

/** The items a move takes into a collection, named as for a delete. */
export interface MoveArgs {
  collectionId: string;
  itemIds?: string[];
  excludedItemIds?: string[];
  filter?: ItemsFilter;
}

export interface FilterOptionsArgs {
  dimension: "types" | "sources" | "tags";
  search?: string;
  collection?: string;
  collections?: string[];
  selected?: string[];
  cursor?: string;
  limit?: number;
}

export interface CollectionSettings {
  name?: string;
  color?: string | null;
  icon?: string | null;
  visibility?: "private" | "shared";
  members?: unknown;
  ownerEmail?: string | null;
  audience?: unknown;
}

export interface CreateCollectionSettings extends CollectionSettings {
  id: string;
  name: string;
}

export type CreateItem = Partial<Item> & { id: string; source: string } & Record<string, unknown>;

export type SyncStateKey = "boundUserId" | "pullCursor" | "pushWatermark" | "pendingAssetCleanup" | "enterprisePolicy";
