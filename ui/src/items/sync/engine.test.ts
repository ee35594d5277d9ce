// The sync engine over an in-memory sync store and scripted service calls,
// on fake timers: binding, the push and pull pages, rejections and their
// recovery rows, the account switch, failures and back-off, the triggers
// and the run loop, and stops that leave no late writes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HttpRequestError, NetworkError } from "../../service/client";
import type { ChangesPage, CollectionSnapshot, ItemSnapshot, RejectedSyncItem, SyncStateKey } from "../../host/item-records";
import type { ItemsChange } from "../changes";
import type { AssetHooks } from "./assets";
import {
  AssetHookError,
  CORRUPT_CLEANUP,
  classifyFailure,
  createSyncEngine,
  SwitchRefusedError,
  UNSENT_COLLECTIONS,
  type SyncEngine,
  type SyncEnvironment,
  type SyncStore,
} from "./engine";
import type { PullPage, PushAnswer, SyncCalls } from "./service";

const USER = "user-1";
const rev = (n: number) => `${String(n).padStart(13, "0")}-000000-device`;

/** The native store's sync bookkeeping, small: local rows by revision, the state keys, recovery rows. */
function memoryStore() {
  let clock = 0;
  const local: Array<{ kind: "item" | "collection"; snapshot: ItemSnapshot | CollectionSnapshot }> = [];
  const state = new Map<SyncStateKey, string>();
  let rows: RejectedSyncItem[] = [];
  const applied: Array<{ items: ItemSnapshot[]; collections: CollectionSnapshot[] }> = [];
  const writes: Array<[SyncStateKey, string | null]> = [];
  let resets = 0;
  const gates: Array<() => Promise<void>> = [];
  const hooks: { onApply?: () => void } = {};

  const store: SyncStore = {
    async changesSince(after, limit) {
      await gates.shift()?.();
      const fresh = local.filter((row) => after === null || (row.snapshot.rev as string) > after);
      const page = fresh.slice(0, limit);
      const out: ChangesPage = {
        items: page.filter((r) => r.kind === "item").map((r) => r.snapshot as ItemSnapshot),
        collections: page.filter((r) => r.kind === "collection").map((r) => r.snapshot as CollectionSnapshot),
        next: fresh.length > limit ? (page[page.length - 1]!.snapshot.rev as string) : rev(clock),
      };
      return out;
    },
    async applyRemote(items, collections = []) {
      applied.push({ items, collections });
      hooks.onApply?.();
    },
    async getSyncState(key) {
      return state.get(key) ?? null;
    },
    async setSyncState(key, value) {
      writes.push([key, value]);
      if (value === null) state.delete(key);
      else state.set(key, value);
    },
    async recordRejected(entries) {
      const bound = state.get("boundUserId");
      for (const entry of entries) {
        const item = entry.item as ItemSnapshot;
        const earlier = rows.find((r) => (r.item as ItemSnapshot).id === item.id && r.userId === bound);
        rows = rows.filter((r) => r !== earlier);
        rows.push({ userId: bound, ...entry, assetItemId: entry.assetItemId ?? earlier?.assetItemId ?? null });
      }
    },
    async listRejected() {
      return rows.filter((r) => r.userId === state.get("boundUserId"));
    },
    async discardRejected(itemIds) {
      rows = rows.filter((r) => !(r.userId === state.get("boundUserId") && itemIds.includes((r.item as ItemSnapshot).id)));
    },
    async resetAll() {
      resets += 1;
      local.length = 0;
      state.clear();
    },
  };
  return {
    store,
    state,
    writes,
    applied,
    rows: () => rows,
    resets: () => resets,
    hooks,
    /** Makes the next changesSince wait for `gate`. */
    gate: (gate: () => Promise<void>) => gates.push(gate),
    add(count: number, make: (i: number) => Partial<ItemSnapshot> = () => ({})) {
      const made: ItemSnapshot[] = [];
      for (let i = 0; i < count; i++) {
        clock += 1;
        const snapshot = { id: `item-${clock}`, rev: rev(clock), text: `text ${clock}`, ...make(i) } as ItemSnapshot;
        local.push({ kind: "item", snapshot });
        made.push(snapshot);
      }
      return made;
    },
    addCollection(extra: Partial<CollectionSnapshot> = {}) {
      clock += 1;
      const snapshot = { id: `collection-${clock}`, rev: rev(clock), name: "C", deletedAt: null, ...extra } as CollectionSnapshot;
      local.push({ kind: "collection", snapshot });
      return snapshot;
    },
    /** Changes an item again, with a new revision. */
    touch(id: string) {
      const row = local.find((r) => r.snapshot.id === id)!;
      clock += 1;
      row.snapshot = { ...row.snapshot, rev: rev(clock) };
      local.splice(local.indexOf(row), 1);
      local.push(row);
    },
  };
}

function scriptedCalls() {
  const pushes: Array<{ items: ItemSnapshot[]; collections: CollectionSnapshot[] }> = [];
  const pulls: string[] = [];
  const pushAnswers: Array<(items: ItemSnapshot[]) => PushAnswer | Promise<PushAnswer>> = [];
  const pullAnswers: Array<(cursor: string) => PullPage | Promise<PullPage>> = [];
  const calls: SyncCalls = {
    async push(items, { collections }) {
      pushes.push({ items, collections });
      const answer = pushAnswers.shift();
      return answer ? answer(items) : { applied: items.length, stale: [], rejected: [] };
    },
    async pull(cursor) {
      pulls.push(cursor);
      const answer = pullAnswers.shift();
      return answer ? answer(cursor) : { items: [], next: cursor === "0" ? "c1" : cursor, hasMore: false };
    },
  };
  return { calls, pushes, pulls, pushAnswers, pullAnswers };
}

function emitter() {
  const listeners = new Set<() => void>();
  return {
    on(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    emit: () => listeners.forEach((l) => l()),
    count: () => listeners.size,
  };
}

function recordingAssets() {
  const copies: Array<{ itemId: string; copyId: string }> = [];
  const discarded: string[] = [];
  const removed: string[][] = [];
  const withFiles = new Set<string>();
  let next = 0;
  const hooks: AssetHooks = {
    prepare: vi.fn(async () => ({ refused: [] })),
    async preserveRejected(_userId, snapshots) {
      const kept = new Map<string, string>();
      for (const s of snapshots) {
        if (!withFiles.has(s.id)) continue;
        const copyId = `copy-${++next}`;
        copies.push({ itemId: s.id, copyId });
        kept.set(s.id, copyId);
      }
      return kept;
    },
    async discardRejected(rows) {
      for (const row of rows) discarded.push(row.assetItemId as string);
    },
    async removeItems(ids) {
      removed.push(ids);
    },
  };
  return { hooks, copies, discarded, removed, withFiles };
}

let store: ReturnType<typeof memoryStore>;
let service: ReturnType<typeof scriptedCalls>;
let assets: ReturnType<typeof recordingAssets>;
let local: ReturnType<typeof emitter> & { change: (c?: ItemsChange) => void };
let online: ReturnType<typeof emitter>;
let visible: ReturnType<typeof emitter>;
let remote: ReturnType<typeof emitter>;
let random: number;
let warnings: unknown[][];
let engines: SyncEngine[];

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  store = memoryStore();
  service = scriptedCalls();
  assets = recordingAssets();
  const changes = emitter();
  local = Object.assign(changes, { change: () => changes.emit() });
  online = emitter();
  visible = emitter();
  remote = emitter();
  random = 0;
  warnings = [];
  engines = [];
});
afterEach(() => {
  for (const engine of engines) engine.stop();
  vi.useRealTimers();
});

function engineFor(userId = USER, extra: { lock?: SyncEnvironment["lock"]; historyItemIds?: () => Promise<string[]> } = {}) {
  const env: SyncEnvironment = {
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    now: () => Date.now(),
    random: () => random,
    onOnline: online.on,
    onVisible: visible.on,
    ...(extra.lock ? { lock: extra.lock } : {}),
  };
  const engine = createSyncEngine({
    userId,
    store: store.store,
    changes: { subscribe: (listener) => local.on(() => listener({ kind: "reset" })) },
    remote: { subscribe: remote.on },
    calls: service.calls,
    assets: assets.hooks,
    env,
    ...(extra.historyItemIds ? { historyItemIds: extra.historyItemIds } : {}),
    log: { warn: (...args: unknown[]) => warnings.push(args), error: () => undefined },
  });
  engines.push(engine);
  return engine;
}

/** Settles once the running pass has ended. */
function passed(engine: SyncEngine): Promise<void> {
  return new Promise((resolve) => {
    if (engine.getStatus().state !== "syncing") return resolve();
    const off = engine.subscribe((status) => {
      if (status.state === "syncing") return;
      off();
      resolve();
    });
  });
}

/** Lets every pending promise and timer up to `ms` run. */
const settle = async (ms = 0) => {
  await vi.advanceTimersByTimeAsync(ms);
};

describe("the first start and a pass", () => {
  it("binds the store, pushes 450 items as 200, 200 and 50 with the watermark at the last page's next, then pulls", async () => {
    store.state.set("pushWatermark", rev(999));
    store.add(450);
    const engine = engineFor();
    await engine.start();
    await passed(engine);

    expect(store.state.get("boundUserId")).toBe(USER);
    expect(store.writes.slice(0, 2)).toEqual([
      ["boundUserId", USER],
      ["pushWatermark", null],
    ]);
    expect(service.pushes.map((p) => p.items.length)).toEqual([200, 200, 50]);
    expect(store.writes.filter(([key]) => key === "pushWatermark").map(([, v]) => v)).toEqual([null, rev(200), rev(400), rev(450)]);
    expect(service.pulls).toEqual(["0"]);
    expect(store.state.get("pullCursor")).toBe("c1");
    expect(engine.getStatus()).toEqual({ state: "idle", lastSyncedAt: Date.now(), lastError: null });
  });

  it("writes the watermark from an empty history's page and pulls from the stored cursor in pages until hasMore is false", async () => {
    store.state.set("boundUserId", USER);
    store.state.set("pullCursor", "c7");
    service.pullAnswers.push(
      () => ({ items: [{ id: "r1", rev: rev(1) }], next: "c8", hasMore: true, enterprisePolicy: { ai: false } }),
      () => ({ items: [{ id: "r2", rev: rev(2) }], collections: [{ id: "col", rev: rev(2) }], next: "c9", hasMore: false }),
    );
    const engine = engineFor();
    await engine.start();
    await passed(engine);
    expect(service.pushes).toEqual([]);
    expect(store.state.get("pushWatermark")).toBe(rev(0));
    expect(service.pulls).toEqual(["c7", "c8"]);
    expect(store.applied.map((a) => [a.items.map((i) => i.id), a.collections.map((c) => c.id)])).toEqual([
      [["r1"], []],
      [["r2"], ["col"]],
    ]);
    expect(store.state.get("pullCursor")).toBe("c9");
    expect(store.state.get("enterprisePolicy")).toBe('{"ai":false}');
  });

  it("removes the kept files the store listed for cleanup; a corrupt list fails the pass once, dropped before any page is applied", async () => {
    store.state.set("boundUserId", USER);
    service.pullAnswers.push(() => {
      store.state.set("pendingAssetCleanup", '["gone-1","gone-2"]');
      return { items: [], next: "c1", hasMore: false };
    });
    const engine = engineFor();
    await engine.start();
    await engine.syncNow();
    expect(assets.removed).toEqual([["gone-1", "gone-2"]]);
    expect(store.state.has("pendingAssetCleanup")).toBe(false);

    for (const corrupt of ['["a",3]', "{not json", '{"a":1}']) {
      store.state.set("pendingAssetCleanup", corrupt);
      const applied = store.applied.length;
      await engine.syncNow();
      expect(engine.getStatus()).toMatchObject({ state: "error", lastError: CORRUPT_CLEANUP });
      // Found before any page is applied; the cursor stays where it was.
      expect(store.applied).toHaveLength(applied);
      expect(store.state.get("pullCursor")).toBe("c1");
      // Dropped with a warning: the next pass syncs.
      expect(store.state.has("pendingAssetCleanup")).toBe(false);
      expect(warnings).toContainEqual(["sync: a corrupt pending asset cleanup state was dropped", { value: corrupt }]);
      service.pullAnswers.push(() => ({ items: [], next: "c1", hasMore: false }));
      await engine.syncNow();
      expect(engine.getStatus()).toMatchObject({ state: "idle", lastError: null });
    }
  });
});

describe("rejections", () => {
  it("records a refused item with a copy of its files, and drops row and copy once a later push is accepted", async () => {
    store.state.set("boundUserId", USER);
    const [a, b] = store.add(2);
    assets.withFiles.add(b!.id);
    service.pushAnswers.push(() => ({ applied: 1, stale: [], rejected: [{ id: b!.id, reason: "too_large" }, { id: "not-pushed", reason: "invalid" }] }));
    const engine = engineFor();
    await engine.start();
    await engine.syncNow();
    expect(store.rows()).toEqual([
      { userId: USER, item: b, reason: "too_large", recordedAt: Date.now(), assetItemId: "copy-1" },
    ]);
    expect(warnings).toContainEqual(["item rejected by server", { id: b!.id, reason: "too_large" }]);
    expect(assets.discarded).toEqual([]);

    // Refused again without files to copy: the row keeps its earlier copy.
    assets.withFiles.clear();
    store.touch(b!.id);
    service.pushAnswers.push(() => ({ applied: 0, stale: [], rejected: [{ id: b!.id, reason: "something new" }] }));
    await engine.syncNow();
    expect(store.rows()).toMatchObject([{ reason: "invalid", assetItemId: "copy-1" }]);

    store.touch(b!.id);
    await engine.syncNow();
    expect(store.rows()).toEqual([]);
    expect(assets.discarded).toEqual(["copy-1"]);
    expect(service.pushes.map((p) => p.items.map((i) => i.id))).toEqual([[a!.id, b!.id], [b!.id], [b!.id]]);
  });

  it("keeps an item the asset step gave up on as a recovery row without sending it, and sends nothing for a page of only such items", async () => {
    store.state.set("boundUserId", USER);
    const [a, b] = store.add(2);
    assets.withFiles.add(b!.id);
    vi.mocked(assets.hooks.prepare)
      .mockResolvedValueOnce({ refused: [{ id: b!.id, reason: "invalid" }] })
      .mockResolvedValueOnce({ refused: [{ id: b!.id, reason: "too_large" }] });
    const engine = engineFor();
    await engine.start();
    await engine.syncNow();
    expect(engine.getStatus()).toMatchObject({ state: "idle", lastError: null });
    expect(service.pushes.map((p) => p.items.map((i) => i.id))).toEqual([[a!.id]]);
    expect(store.rows()).toEqual([{ userId: USER, item: b, reason: "invalid", recordedAt: Date.now(), assetItemId: "copy-1" }]);
    // The service refused nothing.
    expect(warnings.filter(([text]) => text === "item rejected by server")).toEqual([]);

    store.touch(b!.id);
    await engine.syncNow();
    expect(service.pushes).toHaveLength(1);
    expect(store.rows()).toMatchObject([{ reason: "too_large" }]);
    expect(store.state.get("pushWatermark")).toBe((store.rows()[0]!.item as ItemSnapshot).rev);
  });

  it("keeps the row of an item the service answered as stale", async () => {
    store.state.set("boundUserId", USER);
    const [a] = store.add(1);
    assets.withFiles.add(a!.id);
    service.pushAnswers.push(
      () => ({ applied: 0, stale: [], rejected: [{ id: a!.id, reason: "forbidden" }] }),
      () => ({ applied: 0, stale: [a!.id], rejected: [] }),
    );
    const engine = engineFor();
    await engine.start();
    await engine.syncNow();
    store.touch(a!.id);
    await engine.syncNow();
    expect(store.rows()).toMatchObject([{ reason: "forbidden", assetItemId: "copy-1" }]);
  });
});

describe("failures", () => {
  it.each([
    ["a 401", new HttpRequestError(401, "Unauthorized"), "signedOut"],
    ["a 403", new HttpRequestError(403, "Forbidden"), "signedOut"],
    ["another status", new HttpRequestError(500, "Boom"), "error"],
    ["a status on a plain error", Object.assign(new Error("refused"), { status: 403 }), "signedOut"],
    ["no answer at all", new NetworkError("Failed to fetch"), "offline"],
    ["an asset step that could not reach the network", new AssetHookError(new NetworkError("down")), "offline"],
    ["an asset step refused with a status", new AssetHookError(new HttpRequestError(403, "no")), "error"],
    ["anything else", new Error("odd"), "error"],
  ])("%s is %s", (_name, error, kind) => {
    expect(classifyFailure(error)).toBe(kind);
  });

  it("retries after 0.5-1 s, then 1-2 s, until a pass succeeds; any pass request runs earlier", async () => {
    store.state.set("boundUserId", USER);
    const down = () => Promise.reject(new NetworkError("Failed to fetch"));
    service.pullAnswers.push(down, down, down);
    const engine = engineFor();
    await engine.start();
    await passed(engine);
    expect(engine.getStatus()).toMatchObject({ state: "offline", lastError: "Failed to fetch" });
    expect(warnings).toContainEqual(["sync run failed", { kind: "offline", message: "Failed to fetch" }]);
    random = 0.999;
    await settle(499);
    expect(service.pulls).toHaveLength(1);
    await settle(1);
    expect(service.pulls).toHaveLength(2);
    // The second retry waits 1,000 + 0.999 × 1,000 ms; the network coming back runs before.
    await settle(1_000);
    expect(service.pulls).toHaveLength(2);
    online.emit();
    await settle();
    expect(service.pulls).toHaveLength(3);
    await settle(10_000);
    expect(service.pulls).toHaveLength(4);
    expect(engine.getStatus()).toMatchObject({ state: "idle", lastError: null });
  });

  it("stops in signedOut on a 403 during the pull: no retry, no period, no triggers", async () => {
    store.state.set("boundUserId", USER);
    service.pullAnswers.push(() => Promise.reject(new HttpRequestError(403, "Forbidden")));
    const engine = engineFor();
    await engine.start();
    await settle();
    expect(engine.getStatus()).toMatchObject({ state: "signedOut", lastError: "Forbidden" });
    local.change();
    online.emit();
    await settle(600_000);
    await engine.syncNow();
    expect(service.pulls).toHaveLength(1);
    expect([local.count(), online.count(), visible.count(), remote.count()]).toEqual([0, 0, 0, 0]);
  });

  it("pushes a page again after a failure in its middle, the watermark left where it was", async () => {
    store.state.set("boundUserId", USER);
    store.add(3);
    service.pushAnswers.push(() => Promise.reject(new HttpRequestError(500, "Boom")));
    const engine = engineFor();
    await engine.start();
    await settle();
    expect(engine.getStatus().state).toBe("error");
    expect(store.state.has("pushWatermark")).toBe(false);
    await engine.syncNow();
    expect(service.pushes.map((p) => p.items.length)).toEqual([3, 3]);
    expect(store.state.get("pushWatermark")).toBe(rev(3));
  });
});

describe("triggers and the run loop", () => {
  it("runs 500 ms after the last local or remote change, ignores its own applied changes, and every 60 s", async () => {
    store.state.set("boundUserId", USER);
    // The store announces what it applied before it answers.
    store.hooks.onApply = () => local.change();
    const engine = engineFor();
    await engine.start();
    await passed(engine);
    expect(service.pulls).toHaveLength(1);
    await settle(1_000);
    expect(service.pulls).toHaveLength(1);

    local.change();
    await settle(300);
    remote.emit();
    await settle(499);
    expect(service.pulls).toHaveLength(1);
    await settle(1);
    expect(service.pulls).toHaveLength(2);

    await settle(60_000);
    expect(service.pulls).toHaveLength(3);
    visible.emit();
    await settle();
    expect(service.pulls).toHaveLength(4);
  });

  it("folds requests during a pass into one more round, which syncNow waits for", async () => {
    store.state.set("boundUserId", USER);
    let release!: () => void;
    store.gate(() => new Promise<void>((resolve) => (release = resolve)));
    const engine = engineFor();
    await engine.start();
    await settle();
    expect(engine.getStatus().state).toBe("syncing");
    const first = engine.syncNow();
    const second = engine.syncNow();
    online.emit();
    release();
    await Promise.all([first, second]);
    expect(service.pulls).toHaveLength(2);
    expect(engine.getStatus().state).toBe("idle");
  });

  it("holds the named lock around each pass", async () => {
    store.state.set("boundUserId", USER);
    const held: string[] = [];
    const engine = engineFor(USER, {
      lock: async (name, _signal, run) => {
        held.push(`take ${name}`);
        try {
          return await run();
        } finally {
          held.push("give");
        }
      },
    });
    await engine.start();
    await engine.syncNow();
    expect(held).toEqual(["take tessaron-items-sync", "give", "take tessaron-items-sync", "give"]);
  });

  it("answers syncNow at once while not running", async () => {
    const engine = engineFor();
    await engine.syncNow();
    expect(service.pulls).toEqual([]);
  });
});

describe("stopping", () => {
  it("a stop during a pass cancels it: nothing is written afterwards and syncing becomes idle", async () => {
    store.state.set("boundUserId", USER);
    store.add(2);
    let release!: () => void;
    const engine = engineFor();
    await engine.start();
    await settle();
    store.gate(() => new Promise<void>((resolve) => (release = resolve)));
    const pass = engine.syncNow();
    await settle();
    const waited = engine.stopAndWait();
    expect(engine.getStatus().state).toBe("idle");
    let done = false;
    void waited.then(() => (done = true));
    await settle();
    expect(done).toBe(false);
    const writes = store.writes.length;
    release();
    await Promise.all([pass, waited]);
    expect(store.writes.length).toBe(writes);
    expect(service.pushes).toHaveLength(1);
  });

  it("a stop keeps accountMismatch and signedOut as they are", async () => {
    store.state.set("boundUserId", "someone-else");
    const engine = engineFor();
    await engine.start();
    engine.stop();
    expect(engine.getStatus().state).toBe("accountMismatch");
  });
});

describe("another account's store", () => {
  it("pauses in accountMismatch, then the switch keeps the unsent items as unsynced rows of the old account and binds this one", async () => {
    store.state.set("boundUserId", "old-user");
    store.state.set("pushWatermark", rev(1));
    const [sent, unsent, withFile] = store.add(3);
    store.addCollection({ deletedAt: 5 });
    assets.withFiles.add(withFile!.id);
    const engine = engineFor(USER, { historyItemIds: async () => [sent!.id, unsent!.id, withFile!.id] });
    await engine.start();
    await settle(120_000);
    expect(engine.getStatus().state).toBe("accountMismatch");
    expect(service.pushes).toEqual([]);
    expect(service.pulls).toEqual([]);

    await engine.switchAccount();
    await passed(engine);
    expect(await store.store.listRejected()).toEqual([]);
    expect(store.resets()).toBe(1);
    expect(assets.removed).toEqual([[sent!.id, unsent!.id, withFile!.id]]);
    expect(store.state.get("boundUserId")).toBe(USER);
    expect(engine.getStatus()).toMatchObject({ state: "idle", lastError: null, lastSyncedAt: Date.now() });
    expect(service.pulls).toEqual(["0"]);
    // The rows belong to the old account: bound to it again, they are listed.
    store.state.set("boundUserId", "old-user");
    expect(await store.store.listRejected()).toEqual([
      { userId: "old-user", item: unsent, reason: "unsynced", recordedAt: Date.now(), assetItemId: null },
      { userId: "old-user", item: withFile, reason: "unsynced", recordedAt: Date.now(), assetItemId: "copy-1" },
    ]);
  });

  it("refuses the switch while a collection was never sent, changing nothing", async () => {
    store.state.set("boundUserId", "old-user");
    store.add(1);
    store.addCollection();
    const engine = engineFor();
    await engine.start();
    await expect(engine.switchAccount()).rejects.toEqual(new SwitchRefusedError(UNSENT_COLLECTIONS));
    expect([store.resets(), store.rows().length, store.state.get("boundUserId")]).toEqual([0, 0, "old-user"]);
    expect(engine.getStatus().state).toBe("accountMismatch");
  });
});

describe("syncedSince", () => {
  it("tells a change that reached the service from one that was refused, made later, or met a stopped engine", async () => {
    store.state.set("boundUserId", USER);
    const [a, b] = store.add(2);
    service.pushAnswers.push(() => ({ applied: 1, stale: [], rejected: [{ id: b!.id, reason: "invalid" }] }));
    const engine = engineFor();
    const before = Date.now();
    expect(await engine.syncedSince(before, a!.id)).toBe(false);
    await engine.start();
    await engine.syncNow();
    expect(await engine.syncedSince(before, a!.id)).toBe(true);
    expect(await engine.syncedSince(before, b!.id)).toBe(false);
    await settle(1);
    expect(await engine.syncedSince(Date.now(), a!.id)).toBe(false);
    engine.stop();
    expect(engine.getStatus().state).toBe("idle");
    expect(await engine.syncedSince(Date.now())).toBe(false);
  });
});
