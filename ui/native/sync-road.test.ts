// Sync against the real native side and the stand-in service over HTTP:
// each device is tessaron-invoke on a data folder of its own, its engine
// taken from the application's sync side; each test signs in an account of
// its own at the stand-in. The pages of a first push, the 413 halving, a
// refused session, a store bound to another account and the switch, two
// devices converging on created, edited and deleted items, a shared
// collection made through the service and kept by the store, a corrupt
// pending asset cleanup dropped after one failed pass, and an image
// item's file uploaded to the object-store stand-in by the native side
// (routed there in a test build) before the item is pushed.
import { nanoid } from "nanoid";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startStandin, WebSocketClient, type HttpLogEntry, type SocketLogEntry, type Standin } from "../../tools/service-standin/index.js";
import { createItemsClient, type ItemsClient } from "../src/items/client";
import { createItemStore } from "../src/items/store";
import { createApplicationSync } from "../src/items/sync/application-sync";
import { createAssetHooks } from "../src/items/sync/assets";
import type { SyncEngine, SyncEnvironment, SyncStatus } from "../src/items/sync/engine";
import { historyItemIds } from "../src/items/sync/history";
import { createSyncCalls } from "../src/items/sync/service";
import { createRemoteChanges } from "../src/items/remote-changes/source";
import { createServiceClient } from "../src/service/client";
import { createFakeHost } from "../src/testing/fake-host";
import { startInvoke, type InvokeChannel } from "./invoke-channel";
import { app, desktopHostOver, folderAssets, keepAsset, ObjectStore, PIXEL_PNG, routed, STORAGE_HOST } from "./surface/support";
import { createAssetLayer } from "../src/host/asset-layer";
import { uploadPolicy } from "../src/host/storage-url";
import { createUploadPipeline } from "../src/host/upload";
import { createUploadStep, storedCountsAsUploaded } from "../src/items/sync/upload-step";

const tool = process.env.TESSARON_INVOKE;
if (!tool) console.log("SKIPPED: TESSARON_INVOKE names no tessaron-invoke");

const quiet = { warn: () => undefined, error: (...args: unknown[]) => console.error(...args) };

/** A window that is always shown, for the change feed and its poll. */
const shown = { isVisible: () => true, onVisibilityChange: () => () => undefined, onFocus: () => () => undefined };
// The feed opens its socket with the page's WebSocket, which Node 20 lacks.
globalThis.WebSocket ??= WebSocketClient;

/** Resolves once `holds` answers true, asked again every 50 ms; fails after `ms`. */
async function until(holds: () => boolean | Promise<boolean>, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (!(await holds())) {
    if (Date.now() > end) throw new Error(`not within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Node's timers and clock; no online or visibility signals, no lock. */
const nodeEnvironment = (): SyncEnvironment => ({
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
  random: () => Math.random(),
  onOnline: () => () => undefined,
  onVisible: () => () => undefined,
});

describe.skipIf(!tool)("sync against the real item store and the stand-in", () => {
  let standin: Standin;
  const channels: InvokeChannel[] = [];
  const engines: SyncEngine[] = [];
  beforeAll(async () => {
    standin = await startStandin();
  });
  afterEach(async () => {
    await Promise.all(engines.splice(0).map((engine) => engine.stopAndWait()));
    await Promise.all(channels.splice(0).map((channel) => channel.close()));
  });
  afterAll(() => standin.close());

  /** An account of the test's own at the stand-in. */
  function account() {
    const id = `user-${nanoid(8)}`;
    const token = standin.issueToken(`token-${id}`, { id, email: `${id}@example.test` });
    return { id, token };
  }

  /**
   * A device: its own data folder, items client and sync side, signed in
   * with `token`. With `env`, its files are kept in the tool's folder and
   * uploaded through the native side, as the application wires them. With
   * `feed`, its engines listen to the service's change feed, as the
   * application's do, in a window that is always shown.
   */
  function device(token: string, env?: Record<string, string>, { feed = false } = {}) {
    const channel = startInvoke(tool!, env ? { env } : {});
    channels.push(channel);
    const client = createItemsClient(channel);
    const service = createServiceClient({ baseURL: standin.url, getToken: () => token });
    let assets = createAssetHooks({ localAssets: createFakeHost().host.localAssets!, newId: () => nanoid(), log: quiet });
    if (env) {
      const { assetBucket, assetRegion, assetServiceDomain } = app.settings;
      const transport = desktopHostOver(channel).assetUploads!;
      const pipeline = createUploadPipeline(storedCountsAsUploaded(transport), uploadPolicy(assetBucket, assetRegion, assetServiceDomain));
      const localAssets = folderAssets(channel);
      const layer = createAssetLayer({ localAssets, uploadItemAssets: createUploadStep({ service, transport, pipeline }) });
      assets = createAssetHooks({ localAssets, uploadItemAssets: layer.uploadItemAssets, newId: () => nanoid(), log: quiet });
    }
    const sync = createApplicationSync({
      client,
      calls: createSyncCalls(service),
      assets,
      ...(feed ? { remote: createRemoteChanges(service, { visibility: shown }) } : {}),
      env: nodeEnvironment,
      log: quiet,
    });
    const engineFor = (userId: string) => {
      const engine = sync.syncEngineFor(userId)!;
      engines.push(engine);
      return engine;
    };
    return { channel, client, sync, engineFor };
  }

  /** Settles once the engine has left "syncing" (at once when it is not there). */
  const settled = (engine: SyncEngine) =>
    new Promise<SyncStatus>((resolve) => {
      if (engine.getStatus().state !== "syncing") return resolve(engine.getStatus());
      const off = engine.subscribe((status) => {
        if (status.state === "syncing") return;
        off();
        resolve(status);
      });
    });

  const create = (client: ItemsClient, text: string) => client.createItem({ id: nanoid(), source: "manual", text });

  const pullsOf = (token: string) =>
    (standin.log({ path: "/api/sync/pull" }) as HttpLogEntry[]).filter((entry) => entry.headers.authorization === `Bearer ${token}`);

  const pushesOf = (token: string) =>
    (standin.log({ path: "/api/sync/push" }) as HttpLogEntry[])
      .filter((entry) => entry.headers.authorization === `Bearer ${token}`)
      .map((entry) => entry.json as { items: Array<{ id: string; rev: string }>; collections: Array<{ id: string }> });

  /** The live items of a device as {id: text}. */
  async function history(client: ItemsClient): Promise<Record<string, string | null>> {
    const out: Record<string, string | null> = {};
    for (const id of await historyItemIds(client)) out[id] = (await client.getItem(id)).text ?? null;
    return out;
  }

  it("a first start pushes 450 items as 200, 200 and 50, the watermark at the third page's next, and pulls", async () => {
    const { id, token } = account();
    const { client, engineFor } = device(token);
    for (let i = 0; i < 450; i++) await create(client, `item ${i}`);
    await client.syncStore.setSyncState("pushWatermark", (await client.syncStore.changesSince(null, 1)).next);

    const engine = engineFor(id);
    await engine.start();
    expect(await settled(engine)).toMatchObject({ state: "idle", lastError: null, lastSyncedAt: expect.any(Number) });

    expect(await client.syncStore.getSyncState("boundUserId")).toBe(id);
    const pushes = pushesOf(token);
    expect(pushes.map((p) => p.items.length)).toEqual([200, 200, 50]);
    const lastRev = pushes[2]!.items[49]!.rev;
    // The third page held fewer than 200 rows: its next is the store's current revision, the last item's.
    expect(await client.syncStore.getSyncState("pushWatermark")).toBe(lastRev);
    expect(standin.syncRecords(id).items).toHaveLength(450);
    expect(await client.syncStore.getSyncState("pullCursor")).toBe("450");
  });

  it("a 413 for a 5-item push sends 3 items with the collections, then 2 without", async () => {
    const { id, token } = account();
    const { client, engineFor } = device(token);
    await client.syncStore.setSyncState("boundUserId", id);
    const collection = await client.collections.createCollection({ id: nanoid(), name: "Work" });
    for (let i = 0; i < 5; i++) await create(client, `item ${i}`);
    standin.sync({ pushLimit: 3 });
    try {
      const engine = engineFor(id);
      await engine.start();
      expect((await settled(engine)).state).toBe("idle");
    } finally {
      standin.sync({ pushLimit: null });
    }
    expect(pushesOf(token).map((p) => [p.items.length, p.collections.map((c) => c.id)])).toEqual([
      [5, [collection.id]],
      [3, [collection.id]],
      [2, []],
    ]);
    expect(standin.syncRecords(id)).toMatchObject({ items: { length: 5 }, collections: [{ id: collection.id, name: "Work" }] });
  });

  it("a 403 on the pull stops syncing in signedOut", async () => {
    const { id, token } = account();
    const { client, engineFor } = device(token);
    await create(client, "pushed before the refusal");
    standin.script({ method: "GET", path: "/api/sync/pull", status: 403, json: { error: "Session revoked" } });
    const engine = engineFor(id);
    await engine.start();
    expect(await settled(engine)).toEqual({ state: "signedOut", lastSyncedAt: null, lastError: "Session revoked" });
    const requests = standin.log({ kind: "http" }).length;
    await create(client, "made after the refusal");
    await engine.syncNow();
    await new Promise((resolve) => setTimeout(resolve, 800));
    expect(standin.log({ kind: "http" })).toHaveLength(requests);
    expect(await client.syncStore.getSyncState("pullCursor")).toBeNull();
  });

  it("a store bound to another account pauses until the switch, which keeps the unsent items as unsynced rows", async () => {
    const { id, token } = account();
    const { client, engineFor } = device(token);
    await client.syncStore.setSyncState("boundUserId", "previous-account");
    const sent = await create(client, "reached the previous account");
    await client.syncStore.setSyncState("pushWatermark", (await client.syncStore.changesSince(null, 10)).next);
    const unsent = [await create(client, "never sent 1"), await create(client, "never sent 2")];
    const serverItem = nanoid();
    await createSyncCalls(createServiceClient({ baseURL: standin.url, getToken: () => token })).push(
      [{ id: serverItem, rev: `${Date.now()}-000000-${nanoid()}`, text: "from the service", source: "manual", createdAt: Date.now(), updatedAt: Date.now(), tags: [] }],
      { collections: [] },
    );
    standin.clearLog();

    const engine = engineFor(id);
    await engine.start();
    expect(engine.getStatus().state).toBe("accountMismatch");
    await engine.syncNow();
    expect(standin.log({ kind: "http" })).toEqual([]);

    await engine.switchAccount();
    expect(await settled(engine)).toMatchObject({ state: "idle", lastError: null });
    expect(await client.syncStore.getSyncState("boundUserId")).toBe(id);
    expect(Object.keys(await history(client))).toEqual([serverItem]);
    expect(await client.syncStore.listRejected()).toEqual([]);
    // The rows belong to the previous account.
    await client.syncStore.setSyncState("boundUserId", "previous-account");
    const rows = await client.syncStore.listRejected();
    // Recorded at one time, the rows are listed by item id.
    expect(rows.map((row) => [row.userId, (row.item as { id: string }).id, row.reason])).toEqual(
      unsent.map((item) => item.id).sort().map((id) => ["previous-account", id, "unsynced"]),
    );
    expect(rows.map((row) => (row.item as { id: string }).id)).not.toContain(sent.id);
  });

  it("two devices of one account converge on items created, edited and deleted on each", async () => {
    const { id, token } = account();
    const a = device(token);
    const b = device(token);
    const [a1, a2] = [await create(a.client, "a one"), await create(a.client, "a two")];
    const [b1] = [await create(b.client, "b one"), await create(b.client, "b two")];
    const engineA = a.engineFor(id);
    const engineB = b.engineFor(id);
    await engineA.start();
    await settled(engineA);
    await engineB.start();
    await settled(engineB);
    await engineA.syncNow();
    expect(await history(a.client)).toEqual(await history(b.client));
    expect(Object.keys(await history(a.client))).toHaveLength(4);

    await a.client.updateItem(b1!.id, "b one, edited on a");
    await b.client.deleteItems({ itemId: a1!.id });
    await b.client.patchItem(a2!.id, "a two, edited on b");
    await engineA.syncNow();
    await engineB.syncNow();
    await engineA.syncNow();

    const onA = await history(a.client);
    expect(onA).toEqual(await history(b.client));
    expect(onA[a1!.id]).toBeUndefined();
    expect(onA[b1!.id]).toBe("b one, edited on a");
    expect(onA[a2!.id]).toBe("a two, edited on b");
    expect(Object.keys(onA)).toHaveLength(3);
  });

  it("a corrupt pending asset cleanup fails one pass with its text and is dropped, so the device syncs again", async () => {
    const { id, token } = account();
    const { client, engineFor } = device(token);
    await client.syncStore.setSyncState("boundUserId", id);
    await client.syncStore.setSyncState("pendingAssetCleanup", '["a",3]');
    const made = await create(client, "pushed once the state is dropped");
    const engine = engineFor(id);
    const seen: SyncStatus[] = [];
    engine.subscribe((status) => seen.push(status));
    await engine.start();
    // The retry after the failure comes within a second.
    await until(() => engine.getStatus().state === "idle" && engine.getStatus().lastSyncedAt !== null, 20_000);
    expect(seen.filter((status) => status.state === "error").map((status) => status.lastError)).toEqual(["Corrupt pending asset cleanup state"]);
    expect(await client.syncStore.getSyncState("pendingAssetCleanup")).toBeNull();
    expect(standin.syncRecords(id).items.map((item) => item.id)).toContain(made.id);
  });

  it("two devices with the change feed converge through the service's change frames, without a nudge", async () => {
    const { id, token } = account();
    const a = device(token, undefined, { feed: true });
    const b = device(token, undefined, { feed: true });
    const engineA = a.engineFor(id);
    const engineB = b.engineFor(id);
    await engineA.start();
    await engineB.start();
    // Both feeds are live once each device's first heartbeat is answered.
    await until(() => standin.log({ kind: "http", method: "POST", path: "/api/items/events/heartbeat" }).length >= 2, 20_000);
    await Promise.all([settled(engineA), settled(engineB)]);
    const pullsOfB = () => pullsOf(token).length;

    // A's own change notice starts its pass; the push's change frame starts B's.
    const started = Date.now();
    const made = await create(a.client, "made on a");
    await until(async () => (await history(b.client))[made.id] === "made on a", 20_000);
    const took = Date.now() - started;
    console.log(`a change made on one device reached the other in ${took} ms`);
    // Well before the 60 s pass; the poll is off while the feed is live.
    expect(took).toBeLessThan(15_000);
    const sent = (standin.log({ kind: "socket", event: "sent" }) as SocketLogEntry[]).map((entry) => JSON.parse(entry.data!));
    expect(sent).toContainEqual({ type: "change", change: { kind: "upsert", itemIds: [made.id] } });
    expect(new Set((standin.log({ kind: "socket", event: "sent" }) as SocketLogEntry[]).map((entry) => entry.connectionId)).size).toBe(2);
    expect(pullsOfB()).toBeGreaterThan(1);

    // And back: an edit on B reaches A the same way.
    await b.client.updateItem(made.id, "edited on b");
    await until(async () => (await history(a.client))[made.id] === "edited on b", 20_000);
  });

  it("a shared collection made, renamed and removed through the service is kept by the real store, which takes the service's revisions", async () => {
    const { token } = account();
    const { client } = device(token);
    const service = createServiceClient({ baseURL: standin.url, getToken: () => token });
    const store = createItemStore({ client, localAssets: createFakeHost().host.localAssets!, sharing: { service, isConnected: () => true } });
    const id = nanoid();
    const made = await store.collections.createCollection({ id, name: "Launch", visibility: "shared", members: [] });
    expect(made).toMatchObject({ id, name: "Launch", visibility: "shared" });
    const renamed = await store.collections.renameCollection(id, "Launch plan");
    expect(renamed).toMatchObject({ id, name: "Launch plan" });
    expect(standin.collections().find((c) => c.id === id)!.rev).toMatch(/^\d{13}-\d{6}-.+$/);
    expect((await client.collections.listCollections()).find((c) => c.id === id)).toMatchObject({ name: "Launch plan" });
    await store.collections.deleteCollection(id);
    expect((await client.collections.listCollections()).map((c) => c.id)).not.toContain(id);
  });

  describe.skipIf(!routed)("with the object-store stand-in", () => {
    let storage: ObjectStore;
    beforeAll(async () => {
      storage = await ObjectStore.start();
      standin.setStorageBase(`https://${STORAGE_HOST}/items`);
    });
    afterAll(async () => {
      standin.setStorageBase(null);
      await storage.stop();
    });

    it("uploads a pushed image item's file byte for byte before the push", async () => {
      const { id, token } = account();
      const { channel, client, engineFor } = device(token, storage.routing);
      await client.syncStore.setSyncState("boundUserId", id);
      const itemId = nanoid();
      keepAsset(channel, itemId, "shot", PIXEL_PNG);
      await client.createItem({ id: itemId, source: "manual", image: "asset:shot" });
      standin.clearLog();

      const engine = engineFor(id);
      await engine.start();
      expect(await settled(engine)).toMatchObject({ state: "idle", lastError: null });

      const { requests } = await storage.requests();
      expect(requests.map((r) => [r.method, r.target])).toEqual([["PUT", `/items/${itemId}/shot`]]);
      expect(Buffer.from(requests[0]!.body!, "base64")).toEqual(Buffer.from(PIXEL_PNG));
      expect(requests[0]!.headers.map(([name, value]) => [name.toLowerCase(), value])).toEqual(
        expect.arrayContaining([["content-type", "image/png"], ["if-none-match", "*"], ["content-length", String(PIXEL_PNG.length)]]),
      );
      // The ticket asked for the file's length, read from the kept file; the push came after.
      const order = standin.log({ kind: "http" }).map((entry) => (entry as HttpLogEntry).path);
      expect(order.indexOf("/api/items/assets")).toBeLessThan(order.indexOf("/api/sync/push"));
      expect((standin.log({ path: "/api/items/assets" })[0] as HttpLogEntry).json).toEqual({
        itemId,
        assets: [{ id: "shot", kind: "preview", contentType: "image/png", byteLength: PIXEL_PNG.length }],
      });
      expect(standin.syncRecords(id).items.map((item) => item.id)).toEqual([itemId]);
    });

    it("keeps an item whose file storage refuses for good as a recovery row after three passes, and syncs the rest", async () => {
      const { id, token } = account();
      const { channel, client, engineFor } = device(token, storage.routing);
      await client.syncStore.setSyncState("boundUserId", id);
      const refused = nanoid();
      keepAsset(channel, refused, "shot", PIXEL_PNG);
      await storage.ask({ op: "answer", path: `/items/${refused}/shot`, answer: { head: "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n" } });
      await client.createItem({ id: refused, source: "manual", image: "asset:shot" });
      const plain = await create(client, "plain text");

      const engine = engineFor(id);
      await engine.start();
      expect(await settled(engine)).toMatchObject({ state: "error", lastError: "Upload failed with HTTP status 403" });
      await engine.syncNow();
      expect(engine.getStatus().state).toBe("error");
      await engine.syncNow();
      expect(engine.getStatus()).toMatchObject({ state: "idle", lastError: null });

      expect(standin.syncRecords(id).items.map((item) => item.id)).toEqual([plain.id]);
      const rows = await client.syncStore.listRejected();
      expect(rows).toMatchObject([{ userId: id, item: { id: refused }, reason: "invalid", assetItemId: expect.any(String) }]);
      // The kept copy holds the file.
      expect(await folderAssets(channel).get(rows[0]!.assetItemId as string, "shot")).not.toBeNull();
    });

    it("keeps a too_large refusal with a copy of its file, exports it, and lets row and copy go once an edit is accepted or it is discarded", async () => {
      const { id, token } = account();
      const { channel, client, sync, engineFor } = device(token, storage.routing);
      await client.syncStore.setSyncState("boundUserId", id);
      const [edited, discarded] = [nanoid(), nanoid()];
      for (const itemId of [edited, discarded]) {
        keepAsset(channel, itemId, "shot", PIXEL_PNG);
        await client.createItem({ id: itemId, source: "manual", text: `text of ${itemId}`, image: "asset:shot" });
      }
      standin.sync({ reject: { [edited]: "too_large", [discarded]: "too_large" } });
      const engine = engineFor(id);
      await engine.start();
      expect(await settled(engine)).toMatchObject({ state: "idle" });

      const rows = await sync.listRejectedSyncItems();
      expect(rows.map((row) => [(row.item as { id: string }).id, row.reason]).sort()).toEqual(
        [[edited, "too_large"], [discarded, "too_large"]].sort(),
      );
      const copyOf = (itemId: string) => rows.find((row) => (row.item as { id: string }).id === itemId)!.assetItemId as string;
      const file = await sync.exportRejectedSyncItem(edited);
      expect(file.fileName).toBe(`tessaron-rejected-${edited}.json`);
      expect(JSON.parse(file.text)).toEqual({
        version: 1,
        item: expect.objectContaining({ id: edited, text: `text of ${edited}`, image: "asset:shot" }),
        reason: "too_large",
        recordedAt: expect.any(Number),
        assets: [{ id: "shot", contentType: "image/png", base64: Buffer.from(PIXEL_PNG).toString("base64") }],
        missingAssetIds: [],
      });

      standin.sync({ reject: { [edited]: "" } });
      await client.updateItem(edited, "edited, now accepted");
      await engine.syncNow();
      expect((await sync.listRejectedSyncItems()).map((row) => (row.item as { id: string }).id)).toEqual([discarded]);
      expect(await folderAssets(channel).get(copyOf(edited), "shot")).toBeNull();
      expect(standin.syncRecords(id).items.map((item) => [item.id, item.text])).toEqual([[edited, "edited, now accepted"]]);

      await sync.discardRejectedSyncItems([discarded]);
      expect(await sync.listRejectedSyncItems()).toEqual([]);
      expect(await folderAssets(channel).get(copyOf(discarded), "shot")).toBeNull();
      // The item itself stays on this device.
      expect((await client.getItem(discarded)).text).toBe(`text of ${discarded}`);
    });
  });
});
