// The items client: one operation per native item command, each call's
// rejection mapped to an ItemStoreError or a plain error, the member rules
// of collections checked before a call, and the change subscription on
// "items_changed".
import { subscribe, type Channel } from "../host/channel";
import { parseItemsChange, type ItemsChange } from "./changes";
import { ItemStoreError, itemsErrorFrom } from "./errors";
import { canonicalFilter, type FilterInput, type ItemsFilter, type PageRequest } from "./filter";
import type {
  ChangesPage,
  Collection,
  CollectionMember,
  CollectionSnapshot,
  FilterOptionsPage,
  Item,
  ItemSnapshot,
  ItemsPage,
  MoveItemsResult,
  RejectedSyncInput,
  RejectedSyncItem,
} from "../host/item-records";

export const ITEMS_CHANGED_EVENT = "items_changed";

/** The native limit of exclusions in one delete or move request. */
export const MAX_EXCLUDED_ITEMS = 500;

export interface DeleteRequest {
  itemId?: string;
  itemIds?: string[];
  excludedItemIds?: string[];
  filter?: FilterInput;
}

export interface MoveRequest {
  collectionId: string;
  itemIds?: string[];
  excludedItemIds?: string[];
  filter?: FilterInput;
}

export interface FilterOptionsRequest {
  dimension: "types" | "sources" | "tags";
  search?: string;
  collection?: string | { id: string };
  collections?: Array<string | { id: string }>;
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

export type ChangeListener = (change: ItemsChange) => void;

export interface ItemsClient {
  arrivals: {
    mark(): Promise<number>;
    countHidden(args: { filter: FilterInput; since: number }): Promise<number>;
  };
  getItemsPage(request: PageRequest, filter: FilterInput): Promise<ItemsPage>;
  getItemsTotal(filter: FilterInput): Promise<{ totalCount: number }>;
  getEarliestCreatedAt(): Promise<string | null>;
  getFilterOptions(request: FilterOptionsRequest): Promise<FilterOptionsPage>;
  getItem(itemId: string): Promise<Item>;
  createItem(item: CreateItem): Promise<Item>;
  updateItem(itemId: string, text: string): Promise<void>;
  patchItem(itemId: string, text: string): Promise<Item>;
  deleteItems(request: DeleteRequest): Promise<number>;
  collections: {
    listCollections(): Promise<Collection[]>;
    createCollection(settings: CreateCollectionSettings): Promise<Collection>;
    renameCollection(id: string, name: string): Promise<Collection>;
    updateCollection(id: string, settings: CollectionSettings): Promise<Collection>;
    deleteCollection(id: string): Promise<void>;
    moveItems(request: MoveRequest): Promise<MoveItemsResult>;
  };
  tags: {
    listTags(): Promise<string[]>;
    attachTag(itemId: string, tagName: string): Promise<void>;
    detachTag(itemId: string, tagName: string): Promise<void>;
  };
  createTag(tagName: string): Promise<void>;
  renameTag(from: string, to: string): Promise<void>;
  deleteTag(tagName: string): Promise<void>;
  itemTags(itemId: string): Promise<string[]>;
  /** Removes the local MCP settings file (a missing one counts as done). */
  resetLocalMcpSettings(): Promise<void>;
  syncStore: {
    changesSince(after: string | null, limit: number): Promise<ChangesPage>;
    applyRemote(snapshots: ItemSnapshot[], collections?: CollectionSnapshot[], removedCollections?: string[]): Promise<void>;
    getSyncState(key: SyncStateKey): Promise<string | null>;
    setSyncState(key: SyncStateKey, value: string | null): Promise<void>;
    recordRejected(entries: RejectedSyncInput[]): Promise<void>;
    listRejected(): Promise<RejectedSyncItem[]>;
    discardRejected(itemIds: string[], expectedUserId?: string | null): Promise<void>;
    resetAll(preserveRecovery?: boolean): Promise<void>;
  };
  sync: {
    /** Listens to change notices; the answered function stops, also before the listening is confirmed. */
    subscribe(listener: ChangeListener): () => void;
  };
}

// ---------------------------------------------------------------------------
// Collection members

const LOCAL_PART = /^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]{1,64}$/;
const LABEL = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;

/** The trimmed, lower-cased email when it is valid, else null. */
export function validEmail(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const email = value.trim().toLowerCase();
  if (email.length > 254) return null;
  const at = email.lastIndexOf("@");
  if (at < 0) return null;
  const local = email.slice(0, at);
  const domain = email.slice(at + 1);
  if (!LOCAL_PART.test(local) || local.startsWith(".") || local.endsWith(".") || local.includes("..")) return null;
  if (domain === "" || !domain.split(".").every((label) => LABEL.test(label))) return null;
  return email;
}

const INVALID_MEMBERS = "Invalid collection members";

/** The members list checked and normalised; `ItemStoreError` 400 for any fault. */
export function normaliseMembers(members: unknown, ownerEmail: unknown): CollectionMember[] {
  const fail = () => new ItemStoreError(400, INVALID_MEMBERS);
  if (!Array.isArray(members)) throw fail();
  let owner: string | null = null;
  if (ownerEmail !== undefined && ownerEmail !== null) {
    owner = validEmail(ownerEmail);
    if (owner === null) throw fail();
  }
  const seen = new Set<string>();
  return members.map((member: unknown) => {
    if (typeof member !== "object" || member === null || Array.isArray(member)) throw fail();
    const { email: raw, role } = member as { email?: unknown; role?: unknown };
    const email = validEmail(raw);
    if (email === null || email === owner || seen.has(email) || (role !== "editor" && role !== "viewer")) throw fail();
    seen.add(email);
    return { email, role };
  });
}

function withMembers<T extends CollectionSettings>(settings: T): T {
  if (!Object.hasOwn(settings, "members")) return settings;
  return { ...settings, members: normaliseMembers(settings.members, settings.ownerEmail) };
}

// ---------------------------------------------------------------------------

export type ItemsChannel = Pick<Channel, "invoke" | "listen">;

export function createItemsClient(channel: ItemsChannel): ItemsClient {
  async function call<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
    try {
      return await channel.invoke<T>(cmd, args);
    } catch (error) {
      throw itemsErrorFrom(error);
    }
  }
  const canonical = (filter: FilterInput | undefined): ItemsFilter => canonicalFilter(filter);
  const withFilter = <R extends { filter?: FilterInput }>(request: R) =>
    request.filter === undefined ? request : { ...request, filter: canonical(request.filter) };
  const idOf = (value: string | { id: string }) => (typeof value === "string" ? value : value.id);

  return {
    arrivals: {
      mark: () => call<number>("items_arrival_mark"),
      countHidden: ({ filter, since }) => call<number>("items_count_hidden_arrivals", { filter: canonical(filter), since }),
    },
    getItemsPage: (request, filter) => call<ItemsPage>("items_get_page", { request, filter: canonical(filter) }),
    async getItemsTotal(filter) {
      return { totalCount: await call<number>("items_get_total", { filter: canonical(filter) }) };
    },
    getEarliestCreatedAt: () => call<string | null>("items_get_earliest"),
    getFilterOptions(request) {
      const sent: Record<string, unknown> = { ...request };
      if (request.collection !== undefined) sent.collection = idOf(request.collection);
      if (request.collections !== undefined) sent.collections = request.collections.map(idOf);
      return call<FilterOptionsPage>("items_get_filter_options", { request: sent });
    },
    getItem: (itemId) => call<Item>("items_get_item", { itemId }),
    createItem: (item) => call<Item>("items_create", { item }),
    async updateItem(itemId, text) {
      await call("items_update", { itemId, text });
    },
    patchItem: (itemId, text) => call<Item>("items_patch", { itemId, text }),
    deleteItems: (request) => call<number>("items_delete", { request: withFilter(request) }),
    collections: {
      listCollections: () => call<Collection[]>("items_list_collections"),
      async createCollection(settings) {
        return call<Collection>("items_create_collection", { request: withMembers(settings) });
      },
      async renameCollection(id, name) {
        return call<Collection>("items_rename_collection", { id, name });
      },
      async updateCollection(id, settings) {
        return call<Collection>("items_update_collection", { id, settings: withMembers(settings) });
      },
      async deleteCollection(id) {
        await call("items_delete_collection", { id });
      },
      moveItems: (request) => call<MoveItemsResult>("items_move_items", { request: withFilter(request) }),
    },
    tags: {
      listTags: () => call<string[]>("items_list_tags"),
      async attachTag(itemId, tagName) {
        await call("items_attach_tag", { itemId, tagName });
      },
      async detachTag(itemId, tagName) {
        await call("items_detach_tag", { itemId, tagName });
      },
    },
    async createTag(tagName) {
      await call("items_create_tag", { tagName });
    },
    async renameTag(from, to) {
      await call("items_rename_tag", { from, to });
    },
    async deleteTag(tagName) {
      await call("items_delete_tag", { tagName });
    },
    itemTags: (itemId) => call<string[]>("items_item_tags", { itemId }),
    async resetLocalMcpSettings() {
      await call("reset_local_mcp_settings");
    },
    syncStore: {
      changesSince: (after, limit) => call<ChangesPage>("items_sync_changes_since", { after, limit }),
      async applyRemote(snapshots, collections = [], removedCollections = []) {
        await call("items_sync_apply_remote", { snapshots, collections, removedCollections });
      },
      getSyncState: (key) => call<string | null>("items_sync_get_state", { key }),
      async setSyncState(key, value) {
        await call("items_sync_set_state", { key, value });
      },
      async recordRejected(entries) {
        await call("items_sync_record_rejected", { entries });
      },
      listRejected: () => call<RejectedSyncItem[]>("items_sync_list_rejected"),
      async discardRejected(itemIds, expectedUserId = null) {
        await call("items_sync_discard_rejected", { itemIds, expectedUserId });
      },
      async resetAll(preserveRecovery = true) {
        await call("items_sync_reset_all", { preserveRecovery });
      },
    },
    sync: {
      subscribe(listener) {
        return subscribe<unknown>(
          channel,
          ITEMS_CHANGED_EVENT,
          (payload) => {
            let change: ItemsChange;
            try {
              change = parseItemsChange(payload);
            } catch {
              change = { kind: "reset" };
            }
            listener(change);
          },
          "Failed to listen for item changes:",
        );
      },
    },
  };
}
