// The application's sync side: no engine while a reset runs, the rejected
// work of the current account only (checked against the store's bound
// account), and the reset's stop of every engine handed out.
import { describe, expect, it, vi } from "vitest";
import type { RejectedSyncItem, SyncStateKey } from "../../host/item-records";
import type { ItemsClient } from "../client";
import { ACCOUNT_CHANGED_DISCARD, ACCOUNT_CHANGED_EXPORT, createApplicationSync, REJECTED_NOT_AVAILABLE } from "./application-sync";
import type { ApplicationAssetHooks } from "./assets";
import type { SyncEnvironment } from "./engine";

function setUp() {
  const state = new Map<SyncStateKey, string>([["boundUserId", "user-1"]]);
  let rows: RejectedSyncItem[] = [
    { userId: "user-1", item: { id: "a", files: [{ assetId: "f1", byteLength: 3 }, { assetId: "f2" }] }, reason: "invalid", recordedAt: 7, assetItemId: "copy-a" },
    { userId: "user-1", item: { id: "b" }, reason: "invalid", assetItemId: null },
  ];
  const discarded: Array<[string[], string | null | undefined]> = [];
  let onList: () => void = () => undefined;
  const client = {
    syncStore: {
      getSyncState: async (key: SyncStateKey) => state.get(key) ?? null,
      setSyncState: async (key: SyncStateKey, value: string | null) => void (value === null ? state.delete(key) : state.set(key, value)),
      listRejected: async () => {
        onList();
        return rows;
      },
      discardRejected: async (ids: string[], expected?: string | null) => {
        discarded.push([ids, expected]);
        rows = rows.filter((row) => !ids.includes((row.item as { id: string }).id));
      },
      changesSince: async () => ({ items: [], collections: [], next: "r" }),
      applyRemote: async () => undefined,
      recordRejected: async () => undefined,
      resetAll: async () => undefined,
    },
    sync: { subscribe: () => () => undefined },
    getItemsPage: async () => ({ items: [], nextCursor: null }),
  } as unknown as ItemsClient;
  const assets = {
    prepare: async () => ({ refused: [] }),
    preserveRejected: async () => new Map(),
    discardRejected: vi.fn(async () => undefined),
    removeItems: async () => undefined,
    readKept: vi.fn(async (assetItemId: string, assetId: string) =>
      assetItemId === "copy-a" && assetId === "f1" ? new Blob([new Uint8Array([0, 255, 65])]) : null,
    ),
    forgetPushedWithoutAssets: vi.fn(),
  } satisfies ApplicationAssetHooks;
  const env: SyncEnvironment = {
    setTimeout: () => 0,
    clearTimeout: () => undefined,
    now: () => 1,
    random: () => 0,
    onOnline: () => () => undefined,
    onVisible: () => () => undefined,
  };
  const calls = { push: vi.fn(), pull: vi.fn(async () => ({ items: [], next: "1", hasMore: false })) };
  const sync = createApplicationSync({ client, calls, assets, env: () => env });
  return { sync, state, discarded, assets, calls, setOnList: (run: () => void) => (onList = run) };
}

describe("the application's sync side", () => {
  it("hands out no engine while a reset runs, and its rejected work is empty without a current account", async () => {
    const { sync } = setUp();
    expect(await sync.listRejectedSyncItems()).toEqual([]);
    sync.setResetting(true);
    expect(sync.syncEngineFor("user-1")).toBeNull();
    sync.setResetting(false);
    expect(sync.syncEngineFor("user-1")).not.toBeNull();
    expect(await sync.listRejectedSyncItems()).toHaveLength(2);
    sync.forgetAccount();
    expect(await sync.listRejectedSyncItems()).toEqual([]);
  });

  it("lists nothing when the store is bound to another account, also when that changed while it was read", async () => {
    const { sync, state, setOnList } = setUp();
    sync.syncEngineFor("user-1");
    setOnList(() => state.set("boundUserId", "user-2"));
    expect(await sync.listRejectedSyncItems()).toEqual([]);
    expect(await sync.listRejectedSyncItems()).toEqual([]);
  });

  it("discards the current account's rows and their copies, and refuses when the account changed meanwhile", async () => {
    const { sync, state, discarded, assets, setOnList } = setUp();
    sync.syncEngineFor("user-1");
    await sync.discardRejectedSyncItems(["a", "not-a-row"]);
    expect(discarded).toEqual([[["a"], "user-1"]]);
    expect(assets.discardRejected).toHaveBeenCalledWith([expect.objectContaining({ assetItemId: "copy-a" })]);

    setOnList(() => state.set("boundUserId", "user-2"));
    await expect(sync.discardRejectedSyncItems(["b"])).rejects.toThrow(ACCOUNT_CHANGED_DISCARD);
    expect(discarded).toHaveLength(1);
  });

  it("exports a row with its kept files in Base64 and the files it has no copy of listed as missing", async () => {
    const { sync } = setUp();
    sync.syncEngineFor("user-1");
    const file = await sync.exportRejectedSyncItem("a");
    expect(file.fileName).toBe("tessaron-rejected-a.json");
    expect(file.contentType).toBe("application/json");
    expect(file.text).toBe(
      JSON.stringify(
        {
          version: 1,
          item: { id: "a", files: [{ assetId: "f1", byteLength: 3 }, { assetId: "f2" }] },
          reason: "invalid",
          recordedAt: 7,
          assets: [{ id: "f1", contentType: "application/octet-stream", base64: "AP9B" }],
          missingAssetIds: ["f2"],
        },
        null,
        2,
      ),
    );
  });

  it("refuses to export a row that is not the current account's, or when the account changed while its files were read", async () => {
    const { sync, state, assets } = setUp();
    await expect(sync.exportRejectedSyncItem("a")).rejects.toThrow(REJECTED_NOT_AVAILABLE);
    sync.syncEngineFor("user-1");
    await expect(sync.exportRejectedSyncItem("not-a-row")).rejects.toThrow(REJECTED_NOT_AVAILABLE);
    state.set("boundUserId", "user-2");
    await expect(sync.exportRejectedSyncItem("a")).rejects.toThrow(REJECTED_NOT_AVAILABLE);
    state.set("boundUserId", "user-1");
    assets.readKept.mockImplementationOnce(async () => {
      state.set("boundUserId", "user-2");
      return null;
    });
    await expect(sync.exportRejectedSyncItem("a")).rejects.toThrow(ACCOUNT_CHANGED_EXPORT);
  });

  it("stops every engine it handed out for the reset", async () => {
    const { sync, calls } = setUp();
    const engines = [sync.syncEngineFor("user-1")!, sync.syncEngineFor("user-1")!];
    await Promise.all(engines.map((engine) => engine.start()));
    await sync.stopAll();
    const pulls = calls.pull.mock.calls.length;
    for (const engine of engines) await engine.syncNow();
    expect(calls.pull.mock.calls.length).toBe(pulls);
  });
});
