// The application's sync side: no engine while a reset runs, the rejected
// work of the current account only (checked against the store's bound
// account), and the reset's stop of every engine handed out.
import { describe, expect, it, vi } from "vitest";
import type { RejectedSyncItem, SyncStateKey } from "../../host/item-records";
import type { ItemsClient } from "../client";
import { ACCOUNT_CHANGED_DISCARD, createApplicationSync } from "./application-sync";
import type { ApplicationAssetHooks } from "./assets";
import type { SyncEnvironment } from "./engine";

function setUp() {
  const state = new Map<SyncStateKey, string>([["boundUserId", "user-1"]]);
  let rows: RejectedSyncItem[] = [
    { userId: "user-1", item: { id: "a" }, reason: "invalid", assetItemId: "copy-a" },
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
