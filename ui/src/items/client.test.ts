import { describe, expect, it, vi } from "vitest";
import { recordingBridge, settle } from "../../test/recording-bridge";
import type { ItemsChange } from "./changes";
import { createItemsClient, normaliseMembers } from "./client";
import { ItemStoreError } from "./errors";

describe("the items client's error mapping", () => {
  it.each<[string, unknown, string, number | undefined, string | undefined]>([
    ["400", { status: 400, message: "Invalid copy ID" }, "ItemStoreError", 400, "invalid"],
    ["404", { status: 404, message: "Copy not found" }, "ItemStoreError", 404, "not_found"],
    ["409", { status: 409, message: "Collection already exists" }, "ItemStoreError", 409, "conflict"],
    ["413", { status: 413, message: "Too many excluded copy IDs" }, "ItemStoreError", 413, "too_large"],
    ["403 stays a plain error", { status: 403, message: "Collection is read-only" }, "Error", undefined, undefined],
    ["no status", { status: null, message: "database is locked" }, "Error", undefined, undefined],
    ["a text", "Failed to acquire lock", "Error", undefined, undefined],
    ["an object without a message has none", { status: 500 }, "Error", undefined, undefined],
  ])("%s", async (_name, rejection, name, status, code) => {
    const bridge = recordingBridge();
    bridge.fail("items_get_item", rejection);
    const error = (await createItemsClient(bridge.channel).getItem("x").catch((e: unknown) => e)) as Error;
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe(name);
    expect(error.message).toBe(typeof rejection === "string" ? rejection : ((rejection as { message?: string }).message ?? ""));
    expect((error as ItemStoreError).status).toBe(status);
    expect((error as ItemStoreError).code).toBe(code);
  });

  it("passes an error through as it is", async () => {
    const bridge = recordingBridge();
    const original = new TypeError("boom");
    bridge.fail("items_list_tags", original);
    await expect(createItemsClient(bridge.channel).tags.listTags()).rejects.toBe(original);
  });
});

describe("the items client's arguments", () => {
  it("sends filters canonical and collection ids as texts, wraps the total and defaults the sync arguments", async () => {
    const bridge = recordingBridge();
    bridge.answer("items_get_total", () => 7);
    const client = createItemsClient(bridge.channel);
    expect(await client.getItemsTotal({ tags: ["b", "a", "b"], search: "" })).toEqual({ totalCount: 7 });
    await client.getItemsPage({ cursor: "c" }, { collections: ["k"] });
    await client.deleteItems({ itemIds: ["a"], filter: { types: ["code", "text"] } });
    await client.getFilterOptions({ dimension: "tags", collection: { id: "k" }, collections: [{ id: "a" }, "b"] });
    await client.syncStore.applyRemote([]);
    await client.syncStore.resetAll();
    await client.syncStore.discardRejected(["a"]);
    expect(bridge.commands()).toEqual([
      ["items_get_total", { filter: { tags: ["a", "b"] } }],
      ["items_get_page", { request: { cursor: "c" }, filter: { collection: { id: "k" } } }],
      ["items_delete", { request: { itemIds: ["a"], filter: { types: ["text", "code"] } } }],
      ["items_get_filter_options", { request: { dimension: "tags", collection: "k", collections: ["a", "b"] } }],
      ["items_sync_apply_remote", { snapshots: [], collections: [], removedCollections: [] }],
      ["items_sync_reset_all", { preserveRecovery: true }],
      ["items_sync_discard_rejected", { itemIds: ["a"], expectedUserId: null }],
    ]);
  });
});

describe("collection members", () => {
  it("trims and lower-cases valid members", () => {
    expect(normaliseMembers([{ email: "  Ann@Example.COM ", role: "editor" }, { email: "b.c@x-y.io", role: "viewer" }], "owner@example.com")).toEqual([
      { email: "ann@example.com", role: "editor" },
      { email: "b.c@x-y.io", role: "viewer" },
    ]);
  });

  it.each<[string, unknown, unknown]>([
    ["not a list", { email: "a@b.co", role: "editor" }, undefined],
    ["an invalid owner", [], "owner"],
    ["the owner as a member", [{ email: "OWNER@x.io", role: "editor" }], "owner@x.io"],
    ["a member twice", [{ email: "a@x.io", role: "editor" }, { email: "A@x.io ", role: "viewer" }], undefined],
    ["another role", [{ email: "a@x.io", role: "owner" }], undefined],
    ["a leading full stop", [{ email: ".a@x.io", role: "editor" }], undefined],
    ["two full stops", [{ email: "a..b@x.io", role: "editor" }], undefined],
    ["a label ending in a hyphen", [{ email: "a@x-.io", role: "editor" }], undefined],
    ["a local part of 65", [{ email: `${"a".repeat(65)}@x.io`, role: "editor" }], undefined],
    ["no at sign", [{ email: "ax.io", role: "editor" }], undefined],
  ])("refuses %s", (_name, members, owner) => {
    expect(() => normaliseMembers(members, owner)).toThrow(new ItemStoreError(400, "Invalid collection members"));
  });

  it("checks members before the command and sends them normalised", async () => {
    const bridge = recordingBridge();
    const client = createItemsClient(bridge.channel);
    await expect(client.collections.updateCollection("c", { members: [{ email: "x", role: "viewer" }] })).rejects.toThrow(
      "Invalid collection members",
    );
    await client.collections.createCollection({ id: "c", name: "N", members: [{ email: "A@B.io", role: "viewer" }] });
    await client.collections.updateCollection("c", { name: "M" });
    expect(bridge.commands()).toEqual([
      ["items_create_collection", { request: { id: "c", name: "N", members: [{ email: "a@b.io", role: "viewer" }] } }],
      ["items_update_collection", { id: "c", settings: { name: "M" } }],
    ]);
  });
});

describe("the change subscription", () => {
  const ids = (n: number) => Array.from({ length: n }, (_, i) => `id${i}`);
  it.each<[string, unknown, ItemsChange]>([
    ["an upsert", { kind: "upsert", itemIds: ["a"] }, { kind: "upsert", itemIds: ["a"] }],
    ["200 ids", { kind: "delete", itemIds: ids(200) }, { kind: "delete", itemIds: ids(200) }],
    ["201 ids", { kind: "delete", itemIds: ids(201) }, { kind: "reset" }],
    ["an empty id", { kind: "touch", itemIds: ["a", ""] }, { kind: "reset" }],
    ["a number id", { kind: "touch", itemIds: [1] }, { kind: "reset" }],
    ["no ids", { kind: "touch", itemIds: [] }, { kind: "reset" }],
    ["another kind", { kind: "move", itemIds: ["a"] }, { kind: "reset" }],
    ["an array", [{ kind: "upsert", itemIds: ["a"] }], { kind: "reset" }],
    ["not an object", "upsert", { kind: "reset" }],
    ["a reset", { kind: "reset" }, { kind: "reset" }],
  ])("reads %s", async (_name, payload, change) => {
    const bridge = recordingBridge();
    const listener = vi.fn();
    createItemsClient(bridge.channel).sync.subscribe(listener);
    await settle();
    bridge.emit("items_changed", payload);
    expect(listener).toHaveBeenCalledWith(change);
  });

  it("drops a subscription stopped before the shell confirmed it", async () => {
    const bridge = recordingBridge();
    const held = bridge.holdListen();
    const listener = vi.fn();
    const stop = createItemsClient(bridge.channel).sync.subscribe(listener);
    stop();
    held.confirm();
    await settle();
    bridge.emit("items_changed", { kind: "reset" });
    expect(listener).not.toHaveBeenCalled();
    expect(bridge.listening("items_changed")).toBe(0);
  });
});
