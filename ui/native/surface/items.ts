// The items client's item, tag and collection operations on the real item
// store: what the store holds after each, the change notices, and the
// store's refusals as the client reports them.
import { nanoid } from "nanoid";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ItemsChange } from "../../src/items/changes";
import { createItemsClient, type ItemsClient } from "../../src/items/client";
import type { Item } from "../../src/host/item-records";
import type { InvokeChannel } from "../invoke-channel";
import { startTool, until } from "./support";

export function describeItems() {
  describe("items, tags and collections", () => {
    let channel: InvokeChannel;
    let client: ItemsClient;
    const notices: ItemsChange[] = [];
    beforeAll(() => {
      channel = startTool();
      client = createItemsClient(channel);
      client.sync.subscribe((change) => notices.push(change));
    });
    afterAll(() => channel.close());

    const create = (text: string) => client.createItem({ id: nanoid(), source: "manual", text });

    it("creates, reads, changes, pages, counts and deletes items", async () => {
      expect(await client.getEarliestCreatedAt()).toBeNull();
      const first = await create("alpha");
      const second = await create("beta");
      expect(first).toMatchObject({ text: "alpha", tags: [], collectionId: "default" });
      expect(await client.getEarliestCreatedAt()).toBe(first.createdAt);

      await client.updateItem(first.id, "alpha, changed");
      expect((await client.getItem(first.id)).text).toBe("alpha, changed");
      const patched = await client.patchItem(second.id, "beta, patched");
      expect(patched).toMatchObject({ id: second.id, text: "beta, patched" });
      expect((await client.getItem(second.id)).text).toBe("beta, patched");

      const page = await client.getItemsPage({}, { search: "patched" });
      expect(page.items.map((item) => item.id)).toEqual([second.id]);
      expect(await client.getItemsTotal({})).toEqual({ totalCount: 2 });
      expect(await client.getItemsTotal({ search: "changed" })).toEqual({ totalCount: 1 });

      expect(await client.deleteItems({ itemIds: [first.id] })).toBe(1);
      await expect(client.getItem(first.id)).rejects.toMatchObject({ name: "ItemStoreError", status: 404 });
      expect(await client.getItemsTotal({})).toEqual({ totalCount: 1 });
      // Each change was announced: two creations, two edits and the delete.
      await until(
        async () => notices.filter((n) => n.kind === "delete"),
        (deletes) => deletes.length === 1,
        "the delete notice",
      );
      expect(notices).toContainEqual({ kind: "delete", itemIds: [first.id] });
      expect(notices.filter((n) => n.kind === "upsert" && n.itemIds.includes(second.id)).length).toBeGreaterThanOrEqual(2);
    });

    it("counts the arrivals since a mark that the filter hides", async () => {
      const mark = await client.arrivals.mark();
      expect(await client.arrivals.countHidden({ filter: { search: "zeta" }, since: mark })).toBe(0);
      await create("gamma zeta");
      await create("delta");
      await create("epsilon");
      expect(await client.arrivals.mark()).toBeGreaterThan(mark);
      expect(await client.arrivals.countHidden({ filter: { search: "zeta" }, since: mark })).toBe(2);
      expect(await client.arrivals.countHidden({ filter: {}, since: mark })).toBe(0);
    });

    it("keeps tags: created, attached, listed per item and as filter options, renamed, detached and deleted", async () => {
      const item = await create("tagged");
      await client.createTag("Work");
      await expect(client.createTag("Work")).rejects.toMatchObject({ status: 409, message: "Tag already exists" });
      await client.tags.attachTag(item.id, "Work");
      await client.tags.attachTag(item.id, "Urgent");
      expect(await client.itemTags(item.id)).toEqual(["Urgent", "Work"]);
      expect((await client.tags.listTags()).sort()).toEqual(["Urgent", "Work"]);
      const options = await client.getFilterOptions({ dimension: "tags" });
      expect(options.options.map(({ label, count }) => ({ label, count }))).toEqual(
        expect.arrayContaining([
          { label: "Urgent", count: 1 },
          { label: "Work", count: 1 },
        ]),
      );
      expect((await client.getItemsPage({}, { tags: ["Work"] })).items.map((i: Item) => i.id)).toEqual([item.id]);

      await client.renameTag("Work", "Play");
      expect(await client.itemTags(item.id)).toEqual(["Play", "Urgent"]);
      await client.tags.detachTag(item.id, "Urgent");
      expect(await client.itemTags(item.id)).toEqual(["Play"]);
      await client.deleteTag("Play");
      expect(await client.itemTags(item.id)).toEqual([]);
      expect(await client.tags.listTags()).not.toContain("Play");
    });

    it("keeps collections: created, renamed, updated, given items and deleted; the built-in one is refused", async () => {
      const item = await create("filed");
      const id = nanoid();
      const made = await client.collections.createCollection({ id, name: "Projects", icon: "star" });
      expect(made).toMatchObject({ id, name: "Projects", icon: "star", visibility: "private", role: "owner" });
      expect((await client.collections.renameCollection(id, "Work projects")).name).toBe("Work projects");
      expect((await client.collections.updateCollection(id, { icon: "heart", color: "violet" })).icon).toBe("heart");
      await expect(client.collections.updateCollection(id, { icon: "bolt" })).rejects.toThrow(
        "invalid args `settings` for command `items_update_collection`: unknown variant `bolt` for a collection icon",
      );
      expect(await client.collections.listCollections()).toEqual([
        expect.objectContaining({ id, name: "Work projects", icon: "heart", color: "violet" }),
      ]);

      const moved = await client.collections.moveItems({ collectionId: id, itemIds: [item.id] });
      // Each moved item with the collection it came from.
      expect(moved.moved).toEqual([{ itemId: item.id, collectionId: "default" }]);
      expect((await client.getItem(item.id)).collectionId).toBe(id);
      expect((await client.getItemsPage({}, { collection: id })).items.map((i) => i.id)).toEqual([item.id]);

      await expect(client.collections.renameCollection("default", "x")).rejects.toMatchObject({
        status: 400,
        message: "Invalid collection",
      });
      await client.collections.deleteCollection(id);
      expect(await client.collections.listCollections()).toEqual([]);
    });
  });
}
