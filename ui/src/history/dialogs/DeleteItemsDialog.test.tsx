// The bulk-deletion dialog over the data layer and the fake native items:
// the count it asks about in both selection modes (the filter's total less
// the exclusions, while counting, when the total is unavailable), Delete
// disabled while it runs and closing once the items are gone, and the
// partial and fallback errors that Cancel and the close button clear.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { useItemList, type ItemList } from "../../items/item-list";
import { fakeRuntime } from "../../testing/fake-runtime";
import { INITIAL_VIEW_STATE, setDialogOpen, useViewState } from "../../app/dialog-flags";
import { DeleteItemsDialog } from "./DeleteItemsDialog";

beforeEach(() => useViewState.setState({ ...INITIAL_VIEW_STATE }));

function setup({ stored = 6, filter = {} }: { stored?: number; filter?: object } = {}) {
  const parts = fakeRuntime({ filter });
  const seeded = parts.native.seed(stored, (i) => ({ text: i % 2 === 0 ? `draft ${i}` : `note ${i}` }));
  let list: ItemList | null = null;
  function Page() {
    list = useItemList();
    return <DeleteItemsDialog list={list} />;
  }
  render(<Page />, { wrapper: parts.wrapper });
  const current = () => list!;
  const loaded = () =>
    waitFor(() => {
      expect(current().isLoading).toBe(false);
      expect(current().items.length).toBeGreaterThan(0);
    });
  return { ...parts, seeded, list: current, loaded };
}

const message = () => screen.getByRole("dialog").querySelector("p")!.textContent;
const deleteButton = () => screen.getByRole("button", { name: "Delete" });

describe("what the delete dialog asks about", () => {
  it.each<[string, { filter?: object; select: (list: ItemList) => void; total?: "hold" | "fail" }, string]>([
    [
      "three checked ids",
      { select: (l) => l.items.slice(0, 3).forEach((item) => l.setItemChecked(item.id, true)) },
      "Are you sure you want to delete 3 items? This action cannot be undone.",
    ],
    [
      "one checked id",
      { select: (l) => l.setItemChecked(l.items[0]!.id, true) },
      "Are you sure you want to delete 1 item? This action cannot be undone.",
    ],
    [
      "all matching a search, less one exclusion",
      { filter: { search: "draft" }, select: (l) => (l.checkAllItems(true), l.setItemChecked(l.items[0]!.id, false)) },
      "Are you sure you want to delete 2 items? This action cannot be undone.",
    ],
    [
      "all items, none excluded",
      { select: (l) => l.checkAllItems(true) },
      "Are you sure you want to delete 6 items? This action cannot be undone.",
    ],
    [
      "all items while the total is counted",
      { select: (l) => l.checkAllItems(true), total: "hold" },
      "Counting the matching items...",
    ],
    [
      "all items when the total cannot be read",
      { select: (l) => l.checkAllItems(true), total: "fail" },
      "Are you sure you want to delete all matching items? This action cannot be undone.",
    ],
  ])("%s", async (_name, { filter, select, total }, expected) => {
    const { native, list, loaded } = setup(filter ? { filter } : {});
    await loaded();
    if (total === "hold") native.hold("items_get_total");
    if (total === "fail") native.fail("items_get_total", { status: null, message: "store is busy" });
    act(() => select(list()));
    act(() => setDialogOpen("deleteItems", true));
    await waitFor(() => expect(message()).toBe(expected));
  });

  it("never counts below zero when the exclusions outnumber a total that shrank meanwhile", async () => {
    const { native, list, loaded, seeded } = setup({ stored: 3 });
    await loaded();
    act(() => {
      list().checkAllItems(true);
      for (const item of list().items.slice(0, 2)) list().setItemChecked(item.id, false);
    });
    // Another window deleted two of them before this one counts.
    await act(() => native.channel.invoke("items_delete", { request: { itemIds: [seeded[0]!.id, seeded[1]!.id] } }));
    act(() => setDialogOpen("deleteItems", true));
    await waitFor(() => expect(message()).toBe("Are you sure you want to delete 0 items? This action cannot be undone."));
  });

  it("asks for no total outside all-checked mode", async () => {
    const { native, list, loaded } = setup();
    await loaded();
    act(() => list().setItemChecked(list().items[0]!.id, true));
    act(() => setDialogOpen("deleteItems", true));
    expect(message()).toBe("Are you sure you want to delete 1 item? This action cannot be undone.");
    expect(native.callsTo("items_get_total")).toEqual([]);
  });
});

describe("deleting from the dialog", () => {
  it("deletes the checked items with Delete disabled meanwhile, then closes", async () => {
    const { native, list, loaded } = setup();
    await loaded();
    const [first, second, kept] = list().items;
    act(() => {
      list().setItemChecked(first!.id, true);
      list().setItemChecked(second!.id, true);
    });
    act(() => setDialogOpen("deleteItems", true));
    const release = native.hold("items_delete");
    fireEvent.click(deleteButton());
    await waitFor(() => expect(deleteButton()).toBeDisabled());
    expect(native.callsTo("items_delete")).toEqual([{ request: { itemIds: [first!.id, second!.id] } }]);
    release();
    await waitFor(() => expect(useViewState.getState().deleteItems).toBe(false));
    expect(native.items.has(first!.id)).toBe(false);
    expect(native.items.has(kept!.id)).toBe(true);
    expect(list().checkedItemIds).toEqual([]);
  });

  it("in all-checked mode deletes what the filter matches except the exclusions", async () => {
    const { native, list, loaded } = setup({ filter: { search: "draft" } });
    await loaded();
    const excluded = list().items[0]!.id;
    act(() => {
      list().checkAllItems(true);
      list().setItemChecked(excluded, false);
    });
    act(() => setDialogOpen("deleteItems", true));
    await waitFor(() => expect(message()).toContain("delete 2 items"));
    fireEvent.click(deleteButton());
    await waitFor(() => expect(useViewState.getState().deleteItems).toBe(false));
    expect([...native.items.values()].map((item) => item.text).sort()).toEqual(["draft 4", "note 1", "note 3", "note 5"]);
  });

  it.each([
    ["with the failure's message", { status: null, message: "The store is locked." }, "The store is locked. Some items may already have been deleted. Retry is safe."],
    ["without one", { status: null, message: "" }, "Could not finish deletion."],
  ])("a failed deletion stays open and tells so %s; Cancel and closing clear it", async (_name, failure, expected) => {
    const { native, list, loaded } = setup();
    await loaded();
    act(() => list().setItemChecked(list().items[0]!.id, true));
    act(() => setDialogOpen("deleteItems", true));
    native.fail("items_delete", failure);
    fireEvent.click(deleteButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(expected);
    expect(useViewState.getState().deleteItems).toBe(true);
    expect(deleteButton()).toBeEnabled();

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(useViewState.getState().deleteItems).toBe(false);
    act(() => setDialogOpen("deleteItems", true));
    expect(screen.queryByRole("alert")).toBeNull();

    fireEvent.click(deleteButton());
    await screen.findByRole("alert");
    fireEvent.click(screen.getByRole("button", { name: "Close dialog" }));
    act(() => setDialogOpen("deleteItems", true));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
