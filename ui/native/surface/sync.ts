// The items client's sync bookkeeping on the real item store: the sync
// state keys, this device's changes applied on a second device, the records
// the service refused (bound to an account), and the reset of everything.
import { nanoid } from "nanoid";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ItemsChange } from "../../src/items/changes";
import { createItemsClient, type ItemsClient, type SyncStateKey } from "../../src/items/client";
import type { InvokeChannel } from "../invoke-channel";
import { startTool, until } from "./support";

export function describeSync() {
  describe("sync bookkeeping", () => {
    // Two devices: changes read on one are applied on the other.
    let here: InvokeChannel;
    let there: InvokeChannel;
    let local: ItemsClient;
    let remote: ItemsClient;
    beforeAll(() => {
      here = startTool();
      there = startTool();
      local = createItemsClient(here);
      remote = createItemsClient(there);
    });
    afterAll(() => Promise.all([here.close(), there.close()]));

    it("keeps the sync state values and refuses a key it does not know", async () => {
      expect(await local.syncStore.getSyncState("pullCursor")).toBeNull();
      await local.syncStore.setSyncState("pullCursor", "cursor-1");
      await local.syncStore.setSyncState("enterprisePolicy", '{"locked":true}');
      expect(await local.syncStore.getSyncState("pullCursor")).toBe("cursor-1");
      expect(await local.syncStore.getSyncState("enterprisePolicy")).toBe('{"locked":true}');
      await local.syncStore.setSyncState("pullCursor", null);
      expect(await local.syncStore.getSyncState("pullCursor")).toBeNull();
      await expect(local.syncStore.getSyncState("PullCursor" as SyncStateKey)).rejects.toMatchObject({
        status: 400,
        message: "Unknown sync state key PullCursor",
      });
    });

    it("reads this device's changes page by page and applies them on another device", async () => {
      const ids = [nanoid(), nanoid(), nanoid()];
      for (const [i, id] of ids.entries()) await local.createItem({ id, source: "manual", text: `synced ${i}` });
      const first = await local.syncStore.changesSince(null, 2);
      expect(first.items).toHaveLength(2);
      const rest = await local.syncStore.changesSince(first.next, 100);
      const snapshots = [...first.items, ...rest.items];
      expect(snapshots.map((s) => s.id).sort()).toEqual([...ids].sort());
      await expect(local.syncStore.changesSince(null, 0)).rejects.toMatchObject({ status: 400, message: "Invalid limit" });

      const notices: ItemsChange[] = [];
      const stop = remote.sync.subscribe((change) => notices.push(change));
      await remote.syncStore.applyRemote(snapshots);
      stop();
      for (const [i, id] of ids.entries()) expect((await remote.getItem(id)).text).toBe(`synced ${i}`);
      expect(notices).toHaveLength(1);
      expect(notices[0]).toMatchObject({ kind: "upsert" });
      expect([...(notices[0] as { itemIds: string[] }).itemIds].sort()).toEqual([...ids].sort());
    });

    it("keeps the refused records of the bound account until they are discarded for it", async () => {
      const id = nanoid();
      await local.createItem({ id, source: "manual", text: "refused by the service" });
      const snapshot = (await local.syncStore.changesSince(null, 100)).items.find((s) => s.id === id)!;
      const entry = { item: snapshot, reason: "too_large", recordedAt: 1_700_000_000_000, assetItemId: null };
      await expect(local.syncStore.recordRejected([entry])).rejects.toMatchObject({
        status: 409,
        message: "No account is bound to the local item store",
      });
      expect(await local.syncStore.listRejected()).toEqual([]);

      await local.syncStore.setSyncState("boundUserId", "user-1");
      await local.syncStore.recordRejected([entry]);
      expect(await local.syncStore.listRejected()).toEqual([
        expect.objectContaining({ userId: "user-1", reason: "too_large", recordedAt: 1_700_000_000_000, item: snapshot }),
      ]);
      await expect(local.syncStore.discardRejected([id], "user-2")).rejects.toMatchObject({
        status: 409,
        message: "Recovery account changed before discard",
      });
      expect(await local.syncStore.listRejected()).toHaveLength(1);
      await local.syncStore.discardRejected([id], "user-1");
      expect(await local.syncStore.listRejected()).toEqual([]);
    });

    it("resets the whole store with one reset notice", async () => {
      const notices: ItemsChange[] = [];
      const stop = local.sync.subscribe((change) => notices.push(change));
      expect((await local.getItemsTotal({})).totalCount).toBeGreaterThan(0);
      await local.syncStore.resetAll();
      await until(async () => notices, (seen) => seen.length > 0, "the reset notice");
      stop();
      expect(notices).toEqual([{ kind: "reset" }]);
      expect(await local.getItemsTotal({})).toEqual({ totalCount: 0 });
      expect(await local.syncStore.changesSince(null, 100)).toMatchObject({ items: [] });
    });
  });
}
