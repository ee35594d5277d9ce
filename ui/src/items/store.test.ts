import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startStandin, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { createFakeHost } from "../testing/fake-host";
import { createServiceClient } from "../service/client";
import { createItemsClient } from "./client";
import { ItemStoreError } from "./errors";
import { createFakeItems } from "../testing/fake-native";
import { createItemStore } from "./store";

function setup() {
  const native = createFakeItems();
  const fake = createFakeHost();
  const client = createItemsClient(native.channel);
  const store = createItemStore({ client, localAssets: fake.host.localAssets! });
  const keep = (id: string) => fake.assets.set(`${id}/asset1`, new Blob(["x"]));
  return { native, fake, client, store, keep };
}

describe("pages of the application item store", () => {
  it("carry each item's tags as records", async () => {
    const { native, store } = setup();
    native.seed(1, () => ({ tags: ["a", "b"] }));
    const page = await store.getItemsPage({}, {});
    expect(page.items[0]!.itemsToTags).toEqual([{ tagName: "a" }, { tagName: "b" }]);
  });
});

describe("deleting through the application item store", () => {
  it("removes the kept files of named ids less the excluded ones, without reading pages", async () => {
    const { native, fake, store, keep } = setup();
    const [a, b, c] = native.seed(3);
    [a, b, c].forEach((item) => keep(item!.id));
    expect(await store.deleteItems({ itemIds: [a!.id, b!.id], excludedItemIds: [b!.id] })).toBe(2);
    expect(fake.callsTo("localAssets.deleteItem")).toEqual([[a!.id]]);
    expect(native.callsTo("items_get_page")).toEqual([]);
  });

  it("keeps the files of a walked item that the native delete did not take", async () => {
    const { native, fake, store, keep } = setup();
    const [gone, edited] = native.seed(2, () => ({ text: "draft" }));
    keep(gone!.id);
    keep(edited!.id);
    // Between the walk and the delete, one item is edited and stops matching.
    native.answer("items_delete", () => {
      native.items.set(edited!.id, { ...edited!, text: "final" });
      native.items.delete(gone!.id);
      return 1;
    });
    expect(await store.deleteItems({ filter: { search: "draft" } })).toBe(1);
    expect(fake.callsTo("localAssets.deleteItem")).toEqual([[gone!.id]]);
    expect(fake.assets.has(`${edited!.id}/asset1`)).toBe(true);
  });

  it("walks an active filter by cursor over every page before the delete", async () => {
    const { native, fake, store } = setup();
    native.seed(40);
    await store.deleteItems({ filter: { search: "*" }, excludedItemIds: ["item00000003"] });
    expect(native.callsTo("items_get_page").map((a) => a.request.cursor === undefined)).toEqual([true, false, false]);
    expect(fake.callsTo("localAssets.deleteItem")).toHaveLength(39);
    expect(native.calls.findIndex((c) => c.cmd === "items_delete")).toBeGreaterThan(
      native.calls.findLastIndex((c) => c.cmd === "items_get_page"),
    );
  });

  it("with an inactive filter removes no files", async () => {
    const { native, fake, store } = setup();
    native.seed(2);
    expect(await store.deleteItems({ filter: {} })).toBe(0);
    expect(fake.callsTo("localAssets.deleteItem")).toEqual([]);
  });

  it("refuses more than 500 exclusions before reading or deleting anything", async () => {
    const { native, store } = setup();
    native.seed(3);
    const excludedItemIds = Array.from({ length: 501 }, (_, i) => `x${i}`);
    const error = await store.deleteItems({ filter: { search: "*" }, excludedItemIds }).catch((e: unknown) => e);
    expect(error).toEqual(new ItemStoreError(413, "Too many excluded copy IDs"));
    expect((error as ItemStoreError).code).toBe("too_large");
    expect(native.calls).toEqual([]);
    await expect(store.deleteItems({ filter: { search: "*" }, excludedItemIds: excludedItemIds.slice(1) })).resolves.toBe(3);
  });
});

describe("shared collections through the service", () => {
  let standin: Standin;
  let connected: boolean;
  beforeAll(async () => {
    standin = await startStandin();
  });
  afterAll(() => standin.close());
  beforeEach(() => {
    standin.reset();
    connected = true;
  });

  function sharing() {
    const native = createFakeItems();
    const client = createItemsClient(native.channel);
    const service = createServiceClient({ baseURL: standin.url, getToken: () => standin.issueToken() });
    const store = createItemStore({
      client,
      localAssets: createFakeHost().host.localAssets!,
      sharing: { service, isConnected: () => connected },
    });
    return { native, store };
  }
  const requests = () => (standin.log({ kind: "http" }) as HttpLogEntry[]).map((e) => `${e.method} ${e.path}${e.search}`);
  const answer = (fields: Record<string, unknown> = {}) => ({
    id: "c1", name: "Team", rev: "2", createdAt: 1, updatedAt: 2, deletedAt: null, ownerId: "u1", ownerEmail: "a@b.io",
    visibility: "shared", role: "owner", members: [], ...fields,
  });

  it("creating a shared collection signed out fails and creates nothing locally", async () => {
    connected = false;
    const { native, store } = sharing();
    await expect(store.collections.createCollection({ id: "c1", name: "Team", visibility: "shared" })).rejects.toThrow(
      "Collection sharing requires an active account connection",
    );
    expect(native.callsTo("items_create_collection")).toEqual([]);
    expect(requests()).toEqual([]);
  });

  it("creates a shared collection on the service and applies the answer locally", async () => {
    const { native, store } = sharing();
    native.answer("items_list_collections", () => [answer()]);
    const created = await store.collections.createCollection({ id: "c1", name: "Team", visibility: "shared" });
    expect(created.id).toBe("c1");
    expect(requests()).toEqual(["POST /api/collections"]);
    expect((standin.log({ kind: "http" })[0] as HttpLogEntry).json).toMatchObject({ id: "c1", sharingVersion: 1 });
    expect(native.callsTo("items_sync_apply_remote")[0]!.collections[0]).toMatchObject({ id: "c1", visibility: "shared" });
    expect(native.callsTo("items_create_collection")).toEqual([]);
  });

  it.each([
    ["a rename of a shared collection is not retried as a creation", false, ["PATCH /api/collections/c1"]],
    ["a change that makes it shared is retried as a creation", true, ["PATCH /api/collections/c1", "POST /api/collections"]],
  ])("on 404, %s", async (_name, makesShared, expected) => {
    const { native, store } = sharing();
    native.answer("items_list_collections", () => [answer({ visibility: makesShared ? "private" : "shared" })]);
    const work = makesShared
      ? store.collections.updateCollection("c1", { visibility: "shared" })
      : store.collections.renameCollection("c1", "Renamed");
    await (makesShared ? expect(work).resolves.toMatchObject({ id: "c1" }) : expect(work).rejects.toMatchObject({ status: 404 }));
    expect(requests()).toEqual(expected);
  });

  it("refuses a collection answer whose group ids and names differ in length", async () => {
    const { store } = sharing();
    standin.script({
      method: "POST",
      path: "/api/collections",
      json: answer({ audience: { kind: "group", role: "viewer", enterpriseId: "e", groupIds: ["g1", "g2"], groupNames: ["G1"] } }),
    });
    await expect(store.collections.createCollection({ id: "c1", name: "Team", visibility: "shared" })).rejects.toThrow(
      "Invalid collection response",
    );
  });

  it("deletes a shared collection on the service and applies the tombstone", async () => {
    const { native, store } = sharing();
    native.answer("items_list_collections", () => [answer()]);
    await store.collections.createCollection({ id: "c1", name: "Team", visibility: "shared" });
    await store.collections.deleteCollection("c1");
    expect(requests()).toEqual(["POST /api/collections", "DELETE /api/collections/c1?sharing=1"]);
    expect(native.callsTo("items_sync_apply_remote")[1]!.collections[0].deletedAt).toEqual(expect.any(Number));
    expect(native.callsTo("items_delete_collection")).toEqual([]);
  });
});
