// The items client against the real dispatcher and item store: a walk over
// 1,000 stored items by cursor, with items created between the page reads.
import { nanoid } from "nanoid";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ItemsChange } from "../src/items/changes";
import { createItemsClient, type ItemsClient } from "../src/items/client";
import { nextPageRequest, type PageRequest } from "../src/items/filter";
import type { Item } from "../src/host/item-records";
import { startInvoke, type InvokeChannel } from "./invoke-channel";

const tool = process.env.TESSARON_INVOKE;
if (!tool) console.log("SKIPPED: TESSARON_INVOKE names no tessaron-invoke");

describe.skipIf(!tool)("the items client on the real native side", () => {
  let channel: InvokeChannel;
  let client: ItemsClient;
  beforeAll(() => {
    channel = startInvoke(tool!);
    client = createItemsClient(channel);
  });
  afterAll(() => channel.close());

  const create = (text: string) => client.createItem({ id: nanoid(), source: "manual", text });

  it("walks 1,000 items by cursor, each once and newest first, while items are created between reads", async () => {
    const notices: ItemsChange[] = [];
    const stop = client.sync.subscribe((change) => notices.push(change));
    const stored: Item[] = [];
    for (let i = 0; i < 1000; i++) stored.push(await create(`stored ${i}`));

    const seen: Item[] = [];
    const created: Item[] = [];
    let request: PageRequest | null = {};
    for (let at = 0; request !== null; at++) {
      const page = await client.getItemsPage(request, {});
      expect(page.items.length).toBeLessThanOrEqual(16);
      seen.push(...page.items);
      created.push(await create(`made while walking ${at}`));
      request = nextPageRequest(page, at);
      expect(request === null || typeof request.cursor === "string").toBe(true);
    }
    stop();

    // Items created after the walk began are newer than every cursor it
    // followed: the walk holds exactly the stored items, once each, newest
    // first (items of one millisecond by id, highest first, as a fast build
    // makes many in one millisecond).
    const newestFirst = (a: Item, b: Item) =>
      a.updatedAt === b.updatedAt ? (a.id < b.id ? 1 : a.id > b.id ? -1 : 0) : a.updatedAt < b.updatedAt ? 1 : -1;
    const walkedIds = seen.map((item) => item.id);
    expect(walkedIds).toEqual([...stored].sort(newestFirst).map((item) => item.id));
    expect(created).toHaveLength(63);
    for (let i = 1; i < seen.length; i++) {
      const [a, b] = [seen[i - 1]!, seen[i]!];
      expect(a.updatedAt > b.updatedAt || (a.updatedAt === b.updatedAt && a.id > b.id)).toBe(true);
    }
    expect(notices.filter((n) => n.kind === "upsert")).toHaveLength(1000 + created.length);
  });

  it("answers store refusals as ItemStoreError", async () => {
    await expect(client.getItem("not-an-id")).rejects.toMatchObject({ name: "ItemStoreError", status: 400, code: "invalid" });
    await expect(client.getItem(nanoid())).rejects.toMatchObject({ name: "ItemStoreError", status: 404, message: "Copy not found" });
    await expect(client.getItemsPage({ cursor: "nonsense" }, {})).rejects.toMatchObject({ status: 400, message: "Invalid cursor" });
    const excludedItemIds = Array.from({ length: 501 }, () => nanoid());
    await expect(client.deleteItems({ filter: { search: "*" }, excludedItemIds })).rejects.toMatchObject({
      status: 413,
      code: "too_large",
      message: "Too many excluded copy IDs",
    });
  });
});
