// An in-memory items service behind a command channel, answering the native
// item commands in their shapes (pages by keyset cursor, newest update
// first; ItemsError rejections; "items_changed" notices before the reply)
// for unit tests and the browser benchmark. It records every command and
// lets a test script answers, hold replies and send raw notices.
import type { Channel, InvokeArgs, NativeEvent, UnlistenFn } from "../host/channel";
import { NATIVE_EVENTS, type CommandArgs, type CommandName, type CommandResults } from "../host/generated/commands";
import { MAX_NOTICE_IDS } from "../items/changes";
import { ITEM_TYPES, type ItemsFilter } from "../items/filter";
import { textEdit } from "../items/item-list";
import type { Collection, CollectionMember, FilterOption, Item } from "../host/item-records";

export interface FakeItemsOptions {
  /** Milliseconds of the first generated time; each generated item is one second newer. */
  startTime?: number;
  /** Answers pass through JSON as over the real bridge, so no answer shares objects with the store. */
  copyAnswers?: boolean;
}

type Handler = (args: Record<string, any>) => unknown;

/** The commands the fake answers itself, each in its reply's type. */
type Handlers = { [K in CommandName]?: (args: CommandArgs[K]) => CommandResults[K] };

export interface FakeItems {
  channel: Channel;
  readonly items: Map<string, Item>;
  /** Every command with its arguments, in order (event plumbing left out). */
  readonly calls: Array<{ cmd: string; args: Record<string, any> }>;
  callsTo(cmd: CommandName): Array<Record<string, any>>;
  /** Adds items without a notice, newest last; answers them. */
  seed(count: number, make?: (index: number) => Partial<Item>): Item[];
  /** Scripts a command. */
  answer(cmd: CommandName, handler: Handler): void;
  /** Makes a command reject with `error`. */
  fail(cmd: CommandName, error: unknown): void;
  /** Makes the next call of a command reject with `error`; the calls after it are answered as before. */
  failOnce(cmd: CommandName, error: unknown): void;
  /** Holds the replies of a command until the answered function is called. */
  hold(cmd: CommandName): () => void;
  /** Sends a payload on "items_changed" as the native side would. */
  emit(payload: unknown): void;
  listeners(): number;
}

const DEFAULT_LIMIT = 16;

export function itemFixture(id: string, time: number, fields: Partial<Item> = {}): Item {
  const at = new Date(time).toISOString();
  return {
    id,
    text: `copy ${id}`,
    image: null,
    richContent: null,
    files: null,
    createdAt: at,
    updatedAt: at,
    contentType: "text",
    subType: null,
    sourceApp: null,
    itemSource: null,
    derivationKind: null,
    sourceItemId: null,
    sourceLanguage: null,
    targetLanguage: null,
    collectionId: null,
    contributorEmail: null,
    tags: [],
    ...fields,
  };
}

const itemsError = (status: number | null, message: string) => ({ status, message });

function newestFirst(a: Item, b: Item): number {
  if (a.updatedAt !== b.updatedAt) return a.updatedAt < b.updatedAt ? 1 : -1;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

function scopeOf(item: Item): string {
  return item.collectionId ?? "default";
}

function inScope(item: Item, filter: ItemsFilter): boolean {
  if (filter.collections && filter.collections.length > 0) return filter.collections.some((c) => c.id === scopeOf(item));
  if (filter.collection) return filter.collection.id === scopeOf(item);
  return true;
}

function matches(item: Item, filter: ItemsFilter): boolean {
  if (!inScope(item, filter)) return false;
  // As the store searches: the text unchanged, case-sensitive, in the item's text or one of its tag names.
  const search = filter.search;
  if (search && search !== "*" && !(item.text ?? "").includes(search) && !item.tags.some((t) => t.includes(search)))
    return false;
  if (filter.tags && !filter.tags.every((t) => item.tags.includes(t))) return false;
  if (filter.types && !filter.types.includes(item.contentType as never)) return false;
  if (filter.range?.since && item.createdAt < filter.range.since) return false;
  if (filter.range?.before && item.createdAt > filter.range.before) return false;
  if (filter.sources && !filter.sources.some((s) => s.kind === "app" && item.sourceApp?.id === s.id)) return false;
  return true;
}

export function createFakeItems(options: FakeItemsOptions = {}): FakeItems {
  const items = new Map<string, Item>();
  const arrivals = new Map<string, number>();
  const collections: Collection[] = [];
  const tags = new Set<string>();
  const calls: Array<{ cmd: string; args: Record<string, any> }> = [];
  const scripted = new Map<string, Handler>();
  const held = new Map<string, Array<() => void>>();
  const listeners = new Map<number, (event: NativeEvent<unknown>) => void>();
  let nextListener = 1;
  let arrival = 0;
  let clock = options.startTime ?? Date.UTC(2026, 0, 1);
  let sorted: Item[] | null = null;

  const now = () => (clock += 1000);
  const emit = (payload: unknown) => {
    for (const listener of [...listeners.values()]) listener({ event: "items_changed", id: 0, payload });
  };
  const announce = (kind: "upsert" | "touch" | "delete", ids: string[]) => {
    if (ids.length === 0) return;
    emit(ids.length > MAX_NOTICE_IDS ? { kind: "reset" } : { kind, itemIds: ids });
  };
  // A removed collection's items go back to the Inbox, as the store moves them.
  const removeCollection = (id: string) => {
    const at = collections.findIndex((x) => x.id === id);
    if (at < 0) return;
    collections.splice(at, 1);
    const moved: string[] = [];
    for (const item of [...items.values()])
      if (item.collectionId === id) {
        items.set(item.id, { ...item, collectionId: null });
        moved.push(item.id);
      }
    sorted = null;
    announce("upsert", moved);
  };
  const put = (item: Item) => {
    items.set(item.id, item);
    arrivals.set(item.id, ++arrival);
    // A new newest item keeps the order without sorting everything again.
    if (sorted && (sorted.length === 0 || newestFirst(item, sorted[0]!) < 0)) sorted.unshift(item);
    else sorted = null;
  };
  const live = () => (sorted ??= [...items.values()].sort(newestFirst));
  const found = (id: unknown) => {
    if (typeof id !== "string" || id === "") throw itemsError(400, "Invalid copy ID");
    const item = items.get(id);
    if (!item) throw itemsError(404, "Copy not found");
    return item;
  };
  const touch = (item: Item, fields: Partial<Item>) => {
    items.set(item.id, { ...item, ...fields, updatedAt: new Date(now()).toISOString() });
    sorted = null;
  };
  const victims = (request: Record<string, any>): Item[] => {
    const excluded = new Set<string>(request.excludedItemIds ?? []);
    if (excluded.size > 500) throw itemsError(413, "Too many excluded copy IDs");
    if (request.itemIds?.length) return [...new Set<string>(request.itemIds)].flatMap((id) => items.get(id) ?? []);
    if (request.itemId) return items.has(request.itemId) ? [items.get(request.itemId)!] : [];
    const filter: ItemsFilter = request.filter ?? {};
    if (Object.keys(filter).length === 0) return [];
    return live().filter((item) => matches(item, filter) && !excluded.has(item.id));
  };

  // The options of one dimension counted over the live items of the scope,
  // searched, sorted and paged as the native store does (50 a page).
  const filterOptions = (request: Record<string, any>) => {
    const dimension = request.dimension;
    if (dimension !== "types" && dimension !== "sources" && dimension !== "tags") throw itemsError(400, "Invalid filter dimension");
    const ids: string[] = request.collections?.length ? request.collections : request.collection ? [request.collection] : [];
    const scoped = live().filter((item) => inScope(item, { collections: ids.map((id) => ({ id })) }));
    const found = new Map<string, FilterOption>();
    const count = (id: string, label: string, iconPng: string | null = null) => {
      const option = found.get(id);
      if (option) option.count++;
      else found.set(id, { id, label, count: 1, iconPng });
    };
    for (const item of scoped) {
      if (dimension === "tags") for (const t of item.tags) count(t, t);
      else if (dimension === "sources" && item.sourceApp) count(`app:${item.sourceApp.id}`, item.sourceApp.name, item.sourceApp.iconPng);
      else if (dimension === "types" && item.contentType) count(item.contentType, item.contentType);
    }
    let options =
      dimension === "types"
        ? ITEM_TYPES.map((t) => found.get(t) ?? { id: t, label: t, count: 0, iconPng: null })
        : [...found.values()].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const fallback = (id: string) => ({ id, label: dimension === "sources" ? id.slice(id.indexOf(":") + 1) : id, count: 0, iconPng: null });
    const selected = ((request.selected ?? []) as string[]).map((id) => options.find((o) => o.id === id) ?? fallback(id));
    const search = typeof request.search === "string" ? request.search.trim().toLowerCase() : "";
    if (search !== "") options = options.filter((o) => o.label.toLowerCase().includes(search) || o.id.toLowerCase().includes(search));
    const totalOptions = options.length;
    if (request.cursor !== undefined) {
      const after = JSON.parse(atob(request.cursor)).after as string;
      options = dimension === "types" ? options.slice(options.findIndex((o) => o.id === after) + 1) : options.filter((o) => o.id > after);
    }
    const page = options.slice(0, request.limit ?? 50);
    const last = page[page.length - 1];
    const nextCursor = last && page.length < options.length ? btoa(JSON.stringify({ after: last.id })) : null;
    return { options: page, selected, nextCursor, totalOptions };
  };

  const handlers: Handlers = {
    items_get_page({ request, filter }) {
      const limit = request.limit ?? DEFAULT_LIMIT;
      if (!Number.isInteger(limit) || limit < 1 || limit > 16) throw itemsError(400, "Invalid limit");
      const all = Object.keys(filter).length === 0 ? live() : live().filter((item) => matches(item, filter));
      let list = all;
      if (request.cursor !== undefined) {
        let after: { updatedAt: string; id: string };
        try {
          after = JSON.parse(atob(request.cursor));
        } catch {
          throw itemsError(400, "Invalid cursor");
        }
        const from = list.findIndex((item) => newestFirst(item, after as Item) > 0);
        list = from < 0 ? [] : list.slice(from);
      } else if (request.page !== undefined) {
        list = list.slice((request.page - 1) * limit);
      }
      const page = list.slice(0, limit);
      const last = page[page.length - 1];
      const more = list.length > limit && last !== undefined;
      const total = all.length;
      return {
        items: page,
        nextCursor: more ? btoa(JSON.stringify({ updatedAt: last.updatedAt, id: last.id })) : null,
        totalCount: total,
        pagesCount: Math.ceil(total / limit),
      };
    },
    items_get_total: ({ filter }) => live().filter((item) => matches(item, filter)).length,
    items_get_earliest: () => {
      const all = live();
      return all.map((i) => i.createdAt).sort()[0] ?? null;
    },
    items_get_item: ({ itemId }) => found(itemId),
    items_arrival_mark: () => arrival,
    items_count_hidden_arrivals: ({ filter, since }) =>
      live().filter((item) => (arrivals.get(item.id) ?? 0) > since && inScope(item, filter) && !matches(item, filter)).length,
    items_get_filter_options: ({ request }) => filterOptions(request),
    items_create({ item }) {
      const time = now();
      const created = itemFixture(item.id, time, { text: item.text ?? null, contentType: item.contentType ?? "text" });
      put(created);
      announce("upsert", [created.id]);
      return created;
    },
    items_update({ itemId, text }) {
      const item = items.get(itemId);
      if (item) touch(item, textEdit(item, text));
      announce("upsert", [itemId]);
      return null;
    },
    items_delete({ request }) {
      const gone = victims(request);
      for (const item of gone) items.delete(item.id);
      sorted = null;
      announce("delete", gone.map((item) => item.id));
      return gone.length;
    },
    items_move_items({ request }) {
      const moved = victims(request).map((item) => {
        touch(item, { collectionId: request.collectionId === "default" ? null : request.collectionId });
        return { itemId: item.id, collectionId: request.collectionId };
      });
      announce("touch", moved.map((m) => m.itemId));
      return { moved };
    },
    items_list_tags: () => [...tags].sort(),
    items_item_tags: ({ itemId }) => found(itemId).tags,
    items_attach_tag({ itemId, tagName }) {
      const item = found(itemId);
      tags.add(tagName);
      if (!item.tags.includes(tagName)) items.set(itemId, { ...item, tags: [...item.tags, tagName].sort() });
      sorted = null;
      announce("touch", [itemId]);
      return null;
    },
    items_detach_tag({ itemId, tagName }) {
      const item = found(itemId);
      items.set(itemId, { ...item, tags: item.tags.filter((t) => t !== tagName) });
      sorted = null;
      announce("touch", [itemId]);
      return null;
    },
    items_list_collections: () => collections.map((c) => ({ ...c })),
    items_create_collection({ request }) {
      if (collections.some((c) => c.id === request.id)) throw itemsError(409, "Collection already exists");
      const at = new Date(now()).toISOString();
      const c: Collection = {
        id: request.id,
        name: request.name,
        color: request.color ?? "blue",
        icon: request.icon ?? null,
        ownerId: null,
        ownerEmail: null,
        visibility: request.visibility ?? "private",
        role: "owner",
        // The client sends the members checked and normalised.
        members: (request.members as CollectionMember[] | undefined) ?? [],
        createdAt: at,
        updatedAt: at,
      };
      collections.push(c);
      return c;
    },
    items_rename_collection({ id, name }) {
      const c = collections.find((x) => x.id === id);
      if (!c) throw itemsError(404, "Collection not found");
      c.name = name;
      return { ...c };
    },
    items_update_collection({ id, settings }) {
      const c = collections.find((x) => x.id === id);
      if (!c) throw itemsError(404, "Collection not found");
      for (const key of ["name", "color", "icon", "visibility", "members", "ownerEmail", "audience"] as const)
        if (settings[key] !== undefined) (c as unknown as Record<string, unknown>)[key] = settings[key];
      c.updatedAt = new Date(now()).toISOString();
      return { ...c };
    },
    items_delete_collection({ id }) {
      removeCollection(id);
      return null;
    },
    // Collection snapshots as the service answers them: kept, or gone with a tombstone.
    items_sync_apply_remote({ collections: snapshots = [] }) {
      for (const snapshot of snapshots as Array<Record<string, unknown> & { id: string; deletedAt: number | null }>) {
        if (snapshot.deletedAt !== null) {
          removeCollection(snapshot.id);
          continue;
        }
        const { deletedAt: _gone, rev: _rev, ...record } = snapshot;
        const at = collections.findIndex((x) => x.id === snapshot.id);
        const kept = { color: null, icon: null, ownerId: null, ownerEmail: null, members: [], ...record } as unknown as Collection;
        if (at >= 0) collections[at] = kept;
        else collections.push(kept);
      }
      return null;
    },
    items_sync_get_state: () => null,
    items_sync_list_rejected: () => [],
    items_sync_reset_all() {
      items.clear();
      tags.clear();
      collections.length = 0;
      sorted = null;
      return null;
    },
    reset_local_mcp_settings: () => null,
  };

  const invoke = (<T>(cmd: string, args?: InvokeArgs): Promise<T> => {
    const a = (args ?? {}) as Record<string, any>;
    calls.push({ cmd, args: a });
    const run = (): Promise<T> => {
      const handler = scripted.get(cmd) ?? (handlers as Record<string, Handler | undefined>)[cmd];
      if (!handler) return Promise.reject(`Unknown command ${cmd}`);
      try {
        const answer = handler(a);
        return Promise.resolve((options.copyAnswers && answer !== undefined ? JSON.parse(JSON.stringify(answer)) : answer) as T);
      } catch (error) {
        return Promise.reject(error);
      }
    };
    const queue = held.get(cmd);
    if (queue) return new Promise<T>((resolve, reject) => queue.push(() => run().then(resolve, reject)));
    return run();
  }) as Channel["invoke"];

  const channel: Channel = {
    invoke,
    async listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
      const id = nextListener++;
      if (event === NATIVE_EVENTS.itemsChanged) listeners.set(id, handler as (event: NativeEvent<unknown>) => void);
      return async () => void listeners.delete(id);
    },
    callback: () => 0,
    convertFileSrc: (path) => `asset://localhost/${encodeURIComponent(path)}`,
    platform: () => "linux",
  };

  return {
    channel,
    items,
    calls,
    callsTo: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    seed(count, make) {
      const made: Item[] = [];
      for (let i = 0; i < count; i++) {
        const id = `item${String(items.size).padStart(8, "0")}`;
        const item = itemFixture(id, now(), make?.(i));
        for (const t of item.tags) tags.add(t);
        put(item);
        made.push(item);
      }
      return made;
    },
    answer: (cmd, handler) => void scripted.set(cmd, handler),
    fail: (cmd, error) =>
      void scripted.set(cmd, () => {
        throw error;
      }),
    failOnce(cmd, error) {
      const before = scripted.get(cmd);
      scripted.set(cmd, () => {
        if (before) scripted.set(cmd, before);
        else scripted.delete(cmd);
        throw error;
      });
    },
    hold(cmd) {
      const queue: Array<() => void> = [];
      held.set(cmd, queue);
      return () => {
        held.delete(cmd);
        queue.splice(0).forEach((release) => release());
      };
    },
    emit,
    listeners: () => listeners.size,
  };
}
