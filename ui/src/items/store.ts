// The application item store: the items client as the views receive it,
// with tag records on every page item, the kept files of deleted items
// removed, and, when sync is configured, operations on shared collections
// sent to the maker's service and applied locally from its answer.
import type { LocalAssetsPort } from "../host/contract";
import { pathSegment, type ServiceClient } from "../service/client";
import {
  MAX_EXCLUDED_ITEMS,
  type CollectionSettings,
  type CreateCollectionSettings,
  type DeleteRequest,
  type ItemsClient,
  type MoveRequest,
} from "./client";
import { ItemStoreError, isNotFound } from "./errors";
import { isActiveFilter, nextPageRequest, type FilterInput, type PageRequest } from "./filter";
import type { Collection, CollectionSnapshot, Item, ItemSnapshot, ItemsPage, MoveItemsResult } from "../host/item-records";

export type TaggedItem = Item & { itemsToTags: Array<{ tagName: string }> };
export type TaggedItemsPage = Omit<ItemsPage, "items"> & { items: TaggedItem[] };

export interface ItemStore extends Omit<ItemsClient, "getItemsPage" | "collections"> {
  getItemsPage(request: PageRequest, filter: FilterInput): Promise<TaggedItemsPage>;
  collections: ItemsClient["collections"];
}

export interface TagStore {
  listTags(): Promise<Array<{ name: string }>>;
  attachTag(args: { itemId: string; tagName: string }): Promise<void>;
  detachTag(args: { itemId: string; tagName: string }): Promise<void>;
}

/** What the shared-collection branch needs; present only when sync is configured. */
export interface SharingOptions {
  service: Pick<ServiceClient, "post" | "patch" | "delete">;
  /** Whether a session token is present. */
  isConnected: () => boolean | Promise<boolean>;
}

export interface ItemStoreOptions {
  client: ItemsClient;
  localAssets: Pick<LocalAssetsPort, "deleteItem">;
  sharing?: SharingOptions;
}

export const TOO_MANY_EXCLUDED = "Too many excluded copy IDs";

function tagged(page: ItemsPage): TaggedItemsPage {
  return { ...page, items: page.items.map((item) => ({ ...item, itemsToTags: item.tags.map((tagName) => ({ tagName })) })) };
}

/** Every item of a filter, walked from the first page by the page-request rule. */
export async function walkItems(
  read: (request: PageRequest, filter: FilterInput) => Promise<ItemsPage>,
  filter: FilterInput,
): Promise<Item[]> {
  const items: Item[] = [];
  let request: PageRequest | null = {};
  for (let at = 0; request !== null; at++) {
    const page = await read(request, filter);
    items.push(...page.items);
    request = nextPageRequest(page, at);
  }
  return items;
}

/** The ids a delete request names, worked out before the call; excluded ids left out. */
export async function deletionIds(client: Pick<ItemsClient, "getItemsPage">, request: DeleteRequest): Promise<{ ids: string[]; walked: boolean }> {
  const excluded = new Set(request.excludedItemIds ?? []);
  const named = request.itemIds && request.itemIds.length > 0 ? request.itemIds : request.itemId ? [request.itemId] : null;
  if (named) return { ids: [...new Set(named)].filter((id) => !excluded.has(id)), walked: false };
  const filter = request.filter ?? {};
  if (!isActiveFilter(filter)) return { ids: [], walked: false };
  const items = await walkItems((r, f) => client.getItemsPage(r, f), filter);
  return { ids: [...new Set(items.map((item) => item.id))].filter((id) => !excluded.has(id)), walked: true };
}

export function createItemStore({ client, localAssets, sharing }: ItemStoreOptions): ItemStore {
  // Of the ids found by walking a filter, those the delete took: an item that
  // stopped matching in the meantime was kept by the native side and keeps
  // its files. An id whose state cannot be read keeps its files too.
  async function gone(ids: string[]): Promise<string[]> {
    const out: string[] = [];
    for (const id of ids) {
      try {
        await client.getItem(id);
      } catch (error) {
        if (isNotFound(error)) out.push(id);
      }
    }
    return out;
  }

  async function deleteItems(request: DeleteRequest): Promise<number> {
    // The native side refuses more exclusions every time; say so before any read.
    if ((request.excludedItemIds?.length ?? 0) > MAX_EXCLUDED_ITEMS) throw new ItemStoreError(413, TOO_MANY_EXCLUDED);
    const { ids, walked } = await deletionIds(client, request);
    const count = await client.deleteItems(request);
    const removed = walked ? await gone(ids) : ids;
    for (const id of removed) {
      try {
        await localAssets.deleteItem(id);
      } catch (error) {
        console.error("Could not remove the files of a deleted copy:", error);
      }
    }
    return count;
  }

  return {
    ...client,
    async getItemsPage(request, filter) {
      return tagged(await client.getItemsPage(request, filter));
    },
    deleteItems,
    collections: sharing ? sharedCollections(client, sharing) : client.collections,
  };
}

export function createTagStore(client: Pick<ItemsClient, "tags">): TagStore {
  return {
    listTags: async () => (await client.tags.listTags()).map((name) => ({ name })),
    attachTag: ({ itemId, tagName }) => client.tags.attachTag(itemId, tagName),
    detachTag: ({ itemId, tagName }) => client.tags.detachTag(itemId, tagName),
  };
}

// ---------------------------------------------------------------------------
// Shared collections

export const COLLECTION_COLORS = ["blue", "amber", "violet", "green", "red", "pink", "slate", "orange", "teal", "lime"];
export const COLLECTION_ICONS = ["folder", "briefcase", "code", "book-open", "star", "heart"];

const INVALID_RESPONSE = "Invalid collection response";
const NEEDS_CONNECTION = "Collection sharing requires an active account connection";
const MOVE_NEEDS_ACCOUNT = "Moving a copy into or out of a shared collection needs an active account";
const NOT_AVAILABLE = "The collection was not available after synchronization";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isTextOrNull = (v: unknown) => v === null || isText(v);
const isRole = (v: unknown) => v === "editor" || v === "viewer";

/** The service's collection answer, checked and cut to the fields that are kept. */
export function checkCollectionAnswer(value: unknown): CollectionSnapshot {
  const fail = () => new Error(INVALID_RESPONSE);
  if (!isObject(value)) throw fail();
  const v = value;
  if (!isText(v.id) || !isText(v.name) || !isText(v.rev)) throw fail();
  if (!isFiniteNumber(v.createdAt) || !isFiniteNumber(v.updatedAt)) throw fail();
  if (!(v.deletedAt === null || isFiniteNumber(v.deletedAt))) throw fail();
  if (!isTextOrNull(v.ownerId) || !isTextOrNull(v.ownerEmail)) throw fail();
  if (v.visibility !== "private" && v.visibility !== "shared") throw fail();
  if (v.role !== "owner" && v.role !== "editor" && v.role !== "viewer") throw fail();
  if (!Array.isArray(v.members) || !v.members.every((m) => isObject(m) && isText(m.email) && isRole(m.role))) throw fail();
  const hasAudience = Object.hasOwn(v, "audience");
  if (hasAudience && v.audience !== null) {
    const a = v.audience;
    if (!isObject(a) || (a.kind !== "enterprise" && a.kind !== "group") || !isRole(a.role) || !isText(a.enterpriseId)) throw fail();
    if (!Array.isArray(a.groupIds) || !a.groupIds.every(isText)) throw fail();
    if (!Array.isArray(a.groupNames) || !a.groupNames.every(isText)) throw fail();
    if (a.groupIds.length !== a.groupNames.length) throw fail();
    if ((a.groupIds.length > 0) !== (a.kind === "group")) throw fail();
  }
  const out: CollectionSnapshot = { id: v.id, name: v.name };
  if (isText(v.color) && COLLECTION_COLORS.includes(v.color)) out.color = v.color;
  if (isText(v.icon) && COLLECTION_ICONS.includes(v.icon)) out.icon = v.icon;
  out.ownerId = v.ownerId;
  out.ownerEmail = v.ownerEmail;
  out.visibility = v.visibility;
  out.role = v.role;
  if (typeof v.canManage === "boolean") out.canManage = v.canManage;
  if (hasAudience) out.audience = v.audience;
  out.members = (v.members as Array<Record<string, unknown>>).map((m) => ({ email: m.email, role: m.role }));
  out.createdAt = v.createdAt;
  out.updatedAt = v.updatedAt;
  out.rev = v.rev;
  out.deletedAt = v.deletedAt as number | null;
  return out;
}

function sharedCollections(client: ItemsClient, { service, isConnected }: SharingOptions): ItemsClient["collections"] {
  const local = client.collections;
  const path = (id: string) => `collections/${pathSegment(id)}`;

  async function requireConnection(): Promise<void> {
    if (!(await isConnected())) throw new Error(NEEDS_CONNECTION);
  }
  async function find(id: string): Promise<Collection | undefined> {
    return (await local.listCollections()).find((c) => c.id === id);
  }
  /** Applies a checked answer locally; answers the local record unless it is a tombstone. */
  async function applyAnswer(answer: unknown): Promise<Collection | null> {
    const checked = checkCollectionAnswer(answer);
    await client.syncStore.applyRemote([], [checked]);
    if (checked.deletedAt !== null) return null;
    return (await find(checked.id)) ?? null;
  }
  async function applyRequired(answer: unknown): Promise<Collection> {
    const record = await applyAnswer(answer);
    if (!record) throw new Error(NOT_AVAILABLE);
    return record;
  }
  async function remoteUpdate(id: string, changes: CollectionSettings, current: Collection | undefined): Promise<Collection> {
    await requireConnection();
    try {
      return await applyRequired(await service.patch(path(id), { json: { ...changes, sharingVersion: 1 } }));
    } catch (error) {
      const status = (error as { status?: unknown } | null)?.status;
      if (status !== 404 || changes.visibility !== "shared") throw error;
    }
    const pick = <K extends keyof CollectionSettings & keyof Collection>(key: K) =>
      Object.hasOwn(changes, key) ? changes[key] : current?.[key];
    const body: Record<string, unknown> = {
      id,
      name: pick("name"),
      color: pick("color") ?? null,
      icon: pick("icon") ?? null,
      visibility: "shared",
      members: pick("members"),
      ownerEmail: pick("ownerEmail"),
    };
    if (Object.hasOwn(changes, "audience")) body.audience = changes.audience;
    body.sharingVersion = 1;
    return applyRequired(await service.post("collections", { json: body }));
  }

  return {
    listCollections: () => local.listCollections(),
    async createCollection(settings: CreateCollectionSettings) {
      if (settings.visibility !== "shared") return local.createCollection(settings);
      await requireConnection();
      return applyRequired(await service.post("collections", { json: { ...settings, sharingVersion: 1 } }));
    },
    async renameCollection(id, name) {
      const current = await find(id);
      if (current?.visibility !== "shared") return local.renameCollection(id, name);
      return remoteUpdate(id, { name }, current);
    },
    async updateCollection(id, settings) {
      const current = await find(id);
      if (!current || (current.visibility !== "shared" && settings.visibility !== "shared"))
        return local.updateCollection(id, settings);
      return remoteUpdate(id, settings, current);
    },
    async deleteCollection(id) {
      const current = await find(id);
      if (current?.visibility !== "shared") return local.deleteCollection(id);
      await requireConnection();
      await applyAnswer(await service.delete(path(id), { searchParams: { sharing: "1" } }));
    },
    async moveItems(request: MoveRequest): Promise<MoveItemsResult> {
      const bound = await client.syncStore.getSyncState("boundUserId");
      if (bound) {
        const collections = await local.listCollections();
        const foreignShared = (id: string | null | undefined) => {
          const c = collections.find((x) => x.id === id);
          return c !== undefined && c.visibility === "shared" && c.ownerId !== bound;
        };
        let remote = foreignShared(request.collectionId);
        for (const itemId of request.itemIds ?? []) {
          if (remote) break;
          const item = await client.getItem(itemId).catch(() => null);
          remote = foreignShared(item?.collectionId);
        }
        if (remote) {
          if (!(await isConnected())) throw new Error(MOVE_NEEDS_ACCOUNT);
          const answer = await service.post<{ moved?: MoveItemsResult["moved"]; items?: ItemSnapshot[] }>("items/move", {
            json: { ...request, sharingVersion: 1 },
          });
          if (answer?.items && answer.items.length > 0) await client.syncStore.applyRemote(answer.items);
          return { moved: answer?.moved ?? [] };
        }
      }
      return local.moveItems(request);
    },
  };
}
