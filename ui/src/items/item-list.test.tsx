import { notifyManager } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeItems, itemFixture } from "../testing/fake-native";
import { canonicalFilter, type FilterInput } from "./filter";
import { useItemList } from "./item-list";
import { listKey } from "./queries/items";
import { fakeRuntime, tick } from "../testing/fake-runtime";
import { ItemsProvider, type ItemsRuntime } from "./runtime";
import type { ReactNode } from "react";

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 1) });
  // The cache tells its observers at once, not on a timer of its own.
  notifyManager.setScheduler(queueMicrotask);
});
afterEach(() => {
  vi.useRealTimers();
});


/** The list over the fake native items with `count` stored items, its pages loaded. */
async function listOver(count: number, { filter = {}, pages = 1 }: { filter?: FilterInput; pages?: number } = {}) {
  const { native, fake, runtime, wrapper } = fakeRuntime({ filter });
  const seeded = native.seed(count);
  const view = renderHook(() => useItemList(), { wrapper });
  await tick();
  for (let i = 1; i < pages; i++) {
    act(() => view.result.current.loadMoreItems());
    await tick();
  }
  native.calls.length = 0;
  // Newest first: the last seeded item heads the list.
  const newestFirst = [...seeded].reverse();
  return { native, fake, runtime, view, list: () => view.result.current, newestFirst };
}

const wrapperOf = (runtime: ItemsRuntime) =>
  function Wrapper({ children }: { children: ReactNode }) {
    return <ItemsProvider runtime={runtime}>{children}</ItemsProvider>;
  };
const ids = (items: Array<{ id: string }>) => items.map((item) => item.id);
const pageReads = (native: ReturnType<typeof createFakeItems>) => native.callsTo("items_get_page").map((a) => a.request);

describe("change notices on the loaded list", () => {
  it.each<[string, FilterInput]>([
    ["no filter", {}],
    ["the Inbox", { collection: "default" }],
  ])("a delete of two loaded items is applied without a read (%s)", async (_name, filter) => {
    const { native, list, newestFirst } = await listOver(40, { filter, pages: 2 });
    const [a, b] = [newestFirst[3]!.id, newestFirst[20]!.id];
    native.emit({ kind: "delete", itemIds: [a, b, "not-loaded"] });
    await tick(2000);
    expect(ids(list().items)).toEqual(ids(newestFirst.slice(0, 32)).filter((id) => id !== a && id !== b));
    expect(list().loadedItemCount).toBe(30);
    expect(native.calls).toEqual([]);
  });

  it("lowers every loaded page's total by the loaded items a delete removed", async () => {
    const { native, runtime } = await listOver(40, { pages: 2 });
    native.emit({ kind: "delete", itemIds: ["item00000039", "item00000010"] });
    await tick();
    const data = runtime.queryClient.getQueryData<{ pages: Array<{ totalCount: number }> }>(listKey(runtime.scope, "{}"));
    expect(data!.pages.map((p) => p.totalCount)).toEqual([38, 38]);
  });

  it.each<[string, FilterInput, string, string[]]>([
    ["a touch of an item not loaded: no read", {}, "item99999999", []],
    ["a touch of an item on the second page: that page alone", {}, "item00000020", ["cursor"]],
    ["a touch while a search is active: every page", { search: "copy" }, "item99999999", ["first", "cursor"]],
    ["a delete while a search is active: every page", { search: "copy" }, "delete:item00000020", ["first", "cursor"]],
  ])("%s", async (_name, filter, target, expected) => {
    const { native } = await listOver(40, { filter, pages: 2 });
    const [kind, id] = target.startsWith("delete:") ? ["delete", target.slice(7)] : ["touch", target];
    native.emit({ kind, itemIds: [id] });
    await tick(249);
    expect(pageReads(native)).toEqual([]);
    await tick(1);
    await tick();
    expect(pageReads(native).map((r) => (r.cursor ? "cursor" : "first"))).toEqual(expected);
  });

  it("an insert that shifted the cursors re-reads the later pages from the fresh page before them", async () => {
    const { native, list, newestFirst } = await listOver(50, { pages: 3 });
    const [inserted] = native.seed(1); // stored by another process, no notice of its own yet
    native.emit({ kind: "touch", itemIds: [newestFirst[2]!.id] });
    await tick(250);
    await tick();
    // The first page held the id; its fresh cursor differs, so pages 2 and 3 were read again.
    expect(pageReads(native).map((r) => r.cursor ?? "first")).toHaveLength(3);
    expect(ids(list().items)).toEqual([inserted!.id, ...ids(newestFirst.slice(0, 47))]);
    expect(new Set(ids(list().items)).size).toBe(48);
  });

  it("a notice during a running re-read queues one more, which starts when the first ends", async () => {
    const { native, list } = await listOver(5);
    const release = native.hold("items_get_page");
    native.emit({ kind: "upsert", itemIds: ["item00000001"] });
    await tick(250);
    expect(pageReads(native)).toHaveLength(1); // held
    const [late] = native.seed(1);
    native.emit({ kind: "upsert", itemIds: [late!.id] });
    native.emit({ kind: "upsert", itemIds: [late!.id] });
    await tick(1000);
    expect(pageReads(native)).toHaveLength(1);
    release();
    await tick();
    expect(pageReads(native)).toHaveLength(2);
    expect(list().items[0]!.id).toBe(late!.id);
  });

  it("one upsert re-reads every loaded page once, 250 ms later", async () => {
    const { native } = await listOver(40, { pages: 2 });
    native.emit({ kind: "upsert", itemIds: ["item00000001"] });
    await tick(100);
    native.emit({ kind: "upsert", itemIds: ["item00000002"] });
    await tick(249);
    expect(pageReads(native)).toEqual([]);
    await tick(1);
    await tick();
    expect(pageReads(native)).toHaveLength(2);
  });
});

describe("the selection", () => {
  it("with all checked, unchecking every loaded item of a fully loaded list selects nothing", async () => {
    const { list, newestFirst } = await listOver(3);
    expect(list().allPagesLoaded).toBe(true);
    act(() => list().checkAllItems(true));
    act(() => list().setItemChecked(newestFirst[0]!.id, false));
    act(() => list().setItemChecked(newestFirst[0]!.id, false));
    act(() => list().setItemChecked(newestFirst[1]!.id, false));
    expect(list().excludedItemIds).toEqual([newestFirst[0]!.id, newestFirst[1]!.id]);
    act(() => list().setItemChecked(newestFirst[1]!.id, true));
    expect(list().excludedItemIds).toEqual([newestFirst[0]!.id]);
    act(() => list().setItemChecked(newestFirst[1]!.id, false));
    act(() => list().setItemChecked(newestFirst[2]!.id, false));
    expect(list()).toMatchObject({ isAllItemsChecked: false, excludedItemIds: [], checkedItemIds: [] });
  });

  it("with more pages to load, excluding every loaded item keeps all checked", async () => {
    const { list } = await listOver(20);
    expect(list().allPagesLoaded).toBe(false);
    act(() => list().checkAllItems(true));
    for (const item of list().items) act(() => list().setItemChecked(item.id, false));
    expect(list().isAllItemsChecked).toBe(true);
    expect(list().excludedItemIds).toHaveLength(16);
  });

  it("explicit checks join and leave; checking all empties them", async () => {
    const { list } = await listOver(3);
    act(() => list().setItemChecked("item00000001", true));
    act(() => list().setItemChecked("item00000002", true));
    act(() => list().setItemChecked("item00000001", false));
    expect(list().checkedItemIds).toEqual(["item00000002"]);
    act(() => list().checkAllItems(true));
    expect(list()).toMatchObject({ isAllItemsChecked: true, checkedItemIds: [], excludedItemIds: [] });
  });

  it("a filter change empties the selection and keeps the old items until the new first page arrives", async () => {
    const { native, runtime, list } = await listOver(5);
    act(() => list().setItemChecked("item00000001", true));
    const release = native.hold("items_get_page");
    act(() => runtime.state.setState({ filter: canonicalFilter({ search: "00000003" }) }));
    await tick();
    expect(list()).toMatchObject({ isFiltering: true, isLoading: false, checkedItemIds: [] });
    expect(list().items).toHaveLength(5);
    release();
    await tick();
    expect(list().isFiltering).toBe(false);
    expect(ids(list().items)).toEqual(["item00000003"]);
  });

  it("survives the list being made again; a filter seen before comes back as one page read again", async () => {
    const { native, runtime, view, list } = await listOver(40, { pages: 2 });
    act(() => list().setItemChecked("item00000001", true));
    view.unmount();
    const again = renderHook(() => useItemList(), { wrapper: wrapperOf(runtime) });
    await tick();
    expect(again.result.current.checkedItemIds).toEqual(["item00000001"]);
    expect(again.result.current.items).toHaveLength(32);
    act(() => runtime.state.setState({ filter: canonicalFilter({ search: "copy" }) }));
    await tick();
    native.calls.length = 0;
    act(() => runtime.state.setState({ filter: canonicalFilter({}) }));
    await tick();
    expect(again.result.current.items).toHaveLength(16);
    expect(pageReads(native)).toEqual([{}]);
    expect(again.result.current.checkedItemIds).toEqual([]);
  });

  it("shows over 500 exclusions as a reached limit, and deleting them sends nothing", async () => {
    const { native, list } = await listOver(20);
    act(() => list().checkAllItems(true));
    for (let i = 0; i < 501; i++) act(() => list().setItemChecked(`gone${i}`, false));
    expect(list().exclusionLimitReached).toBe(true);
    await act(() => expect(list().deleteCheckedItems()).rejects.toMatchObject({ status: 413, code: "too_large" }));
    expect(native.callsTo("items_delete")).toEqual([]);
  });
});

describe("deleting through the list", () => {
  it("deleting nothing with an empty filter sends nothing", async () => {
    const { native, list } = await listOver(3);
    await act(async () => expect(await list().deleteItem({})).toBe(0));
    await act(async () => expect(await list().deleteCheckedItems()).toBe(0));
    expect(native.calls).toEqual([]);
  });

  it("delete all without a filter sends the search '*' and removes the files of every item found first", async () => {
    const { native, fake, list } = await listOver(20, { pages: 2 });
    await act(async () => expect(await list().deleteAllItems()).toBe(20));
    expect(native.callsTo("items_delete")).toEqual([{ request: { filter: { search: "*" } } }]);
    expect(fake.callsTo("localAssets.deleteItem")).toHaveLength(20);
    await tick(1000);
    expect(list().items).toEqual([]);
  });

  it("deleting checked items drops them at once and re-reads only the page that held them", async () => {
    const { native, list, newestFirst } = await listOver(40, { pages: 2 });
    const target = newestFirst[20]!.id;
    act(() => list().setItemChecked(target, true));
    native.calls.length = 0;
    await act(async () => expect(await list().deleteCheckedItems()).toBe(1));
    expect(pageReads(native).map((r) => (r.cursor ? "cursor" : "first"))).toEqual(["cursor"]);
    expect(list().checkedItemIds).toEqual([]);
    expect(ids(list().items)).not.toContain(target);
    expect(list().items).toHaveLength(32);
  });

  it("a failed delete re-reads the pages of its ids before passing the failure on", async () => {
    const { native, list, newestFirst } = await listOver(40, { pages: 2 });
    native.fail("items_delete", { status: null, message: "database is locked" });
    await act(() => expect(list().deleteItem({ itemId: newestFirst[1]!.id })).rejects.toThrow("database is locked"));
    expect(pageReads(native).map((r) => (r.cursor ? "cursor" : "first"))).toEqual(["first"]);
    expect(ids(list().items)).toContain(newestFirst[1]!.id);
  });
});

describe("pending items and edits", () => {
  it("shows pending items first unless loaded, only while the filter is inactive or the Inbox", async () => {
    const { runtime, list } = await listOver(2);
    const pending = itemFixture("pending1", Date.now());
    act(() => list().addPendingItem(pending));
    act(() => list().addPendingItem(itemFixture("item00000000", Date.now())));
    expect(ids(list().items)).toEqual(["pending1", "item00000001", "item00000000"]);
    act(() => runtime.state.setState({ filter: canonicalFilter({ search: "copy" }) }));
    await tick();
    expect(ids(list().items)).toEqual(["item00000001", "item00000000"]);
  });

  it("an edit sets the loaded text, then reads the pages again", async () => {
    const { native, list } = await listOver(2);
    await act(() => list().editItem({ itemId: "item00000000", text: "edited" }));
    expect(native.callsTo("items_update")).toEqual([{ itemId: "item00000000", text: "edited" }]);
    expect(list().items.find((i) => i.id === "item00000000")!.text).toBe("edited");
    expect(ids(list().items)[0]).toBe("item00000000"); // the fresh page: newest update first
  });
});
