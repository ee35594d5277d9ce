// The items client: one operation per native item command, each call's
// rejection mapped to an ItemStoreError or a plain error, the member rules
// of collections checked before a call, and the change subscription on
// "items_changed".
import { subscribe, type Channel, type Invoke } from "../host/channel";
import { NATIVE_EVENTS, nativeCommands } from "../host/generated/commands";
import type {
  CollectionSettings,
  CreateCollectionSettings,
  CreateItem,
  DeleteArgs,
  FilterOptionsArgs,
  MoveArgs,
  SyncStateKey,
} from "../host/item-records";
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

export const ITEMS_CHANGED_EVENT = NATIVE_EVENTS.itemsChanged;

/** The native limit of exclusions in one delete or move request. */
export const MAX_EXCLUDED_ITEMS = 500;

export type { CollectionSettings, CreateCollectionSettings, CreateItem, SyncStateKey };

/** The items a delete names; its filter in any form (it is sent canonical). */
export interface DeleteRequest extends Omit<DeleteArgs, "filter"> {
  filter?: FilterInput;
}

/** The items a move names; its filter in any form (it is sent canonical). */
export interface MoveRequest extends Omit<MoveArgs, "filter"> {
  filter?: FilterInput;
}

/** The options request; its collections as ids or as {id}. */
export interface FilterOptionsRequest extends Omit<FilterOptionsArgs, "collection" | "collections"> {
  collection?: string | { id: string };
  collections?: Array<string | { id: string }>;
}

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
  // Each call's rejection is mapped to an ItemStoreError or a plain error.
  const call: Invoke = async <T>(cmd: string, args?: Parameters<Invoke>[1]): Promise<T> => {
    try {
      return await channel.invoke<T>(cmd, args);
    } catch (error) {
      throw itemsErrorFrom(error);
    }
  };
  const native = nativeCommands({ invoke: call });
  const canonical = (filter: FilterInput | undefined): ItemsFilter => canonicalFilter(filter);
  // The request with its filter made canonical (the same request without one).
  const withFilter = <R extends { filter?: FilterInput }>(request: R) =>
    (request.filter === undefined ? request : { ...request, filter: canonical(request.filter) }) as Omit<R, "filter"> & {
      filter?: ItemsFilter;
    };
  const idOf = (value: string | { id: string }) => (typeof value === "string" ? value : value.id);

  return {
    arrivals: {
      mark: () => native.itemsArrivalMark(),
      countHidden: ({ filter, since }) => native.itemsCountHiddenArrivals({ filter: canonical(filter), since }),
    },
    getItemsPage: (request, filter) => native.itemsGetPage({ request, filter: canonical(filter) }),
    async getItemsTotal(filter) {
      return { totalCount: await native.itemsGetTotal({ filter: canonical(filter) }) };
    },
    getEarliestCreatedAt: () => native.itemsGetEarliest(),
    getFilterOptions(request) {
      const { collection, collections, ...rest } = request;
      const sent: FilterOptionsArgs = { ...rest };
      if (collection !== undefined) sent.collection = idOf(collection);
      if (collections !== undefined) sent.collections = collections.map(idOf);
      return native.itemsGetFilterOptions({ request: sent });
    },
    getItem: (itemId) => native.itemsGetItem({ itemId }),
    createItem: (item) => native.itemsCreate({ item }),
    async updateItem(itemId, text) {
      await native.itemsUpdate({ itemId, text });
    },
    patchItem: (itemId, text) => native.itemsPatch({ itemId, text }),
    deleteItems: (request) => native.itemsDelete({ request: withFilter(request) }),
    collections: {
      listCollections: () => native.itemsListCollections(),
      async createCollection(settings) {
        return native.itemsCreateCollection({ request: withMembers(settings) });
      },
      async renameCollection(id, name) {
        return native.itemsRenameCollection({ id, name });
      },
      async updateCollection(id, settings) {
        return native.itemsUpdateCollection({ id, settings: withMembers(settings) });
      },
      async deleteCollection(id) {
        await native.itemsDeleteCollection({ id });
      },
      moveItems: (request) => native.itemsMoveItems({ request: withFilter(request) }),
    },
    tags: {
      listTags: () => native.itemsListTags(),
      async attachTag(itemId, tagName) {
        await native.itemsAttachTag({ itemId, tagName });
      },
      async detachTag(itemId, tagName) {
        await native.itemsDetachTag({ itemId, tagName });
      },
    },
    async createTag(tagName) {
      await native.itemsCreateTag({ tagName });
    },
    async renameTag(from, to) {
      await native.itemsRenameTag({ from, to });
    },
    async deleteTag(tagName) {
      await native.itemsDeleteTag({ tagName });
    },
    itemTags: (itemId) => native.itemsItemTags({ itemId }),
    async resetLocalMcpSettings() {
      await native.resetLocalMcpSettings();
    },
    syncStore: {
      changesSince: (after, limit) => native.itemsSyncChangesSince({ after, limit }),
      async applyRemote(snapshots, collections = [], removedCollections = []) {
        await native.itemsSyncApplyRemote({ snapshots, collections, removedCollections });
      },
      getSyncState: (key) => native.itemsSyncGetState({ key }),
      async setSyncState(key, value) {
        await native.itemsSyncSetState({ key, value });
      },
      async recordRejected(entries) {
        await native.itemsSyncRecordRejected({ entries });
      },
      listRejected: () => native.itemsSyncListRejected(),
      async discardRejected(itemIds, expectedUserId = null) {
        await native.itemsSyncDiscardRejected({ itemIds, expectedUserId });
      },
      async resetAll(preserveRecovery = true) {
        await native.itemsSyncResetAll({ preserveRecovery });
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
