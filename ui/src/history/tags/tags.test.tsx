// A row's tags and the add-tag dialog under jsdom, over the fake items
// service: the chips' order, their filter toggles, removal and the read-only
// rule, the placeholders while a save runs, and the dialog's saves with the
// guard that keeps an older save from closing a newer dialog.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { INITIAL_VIEW_STATE, setNewTagFor, useViewState } from "../../app/dialog-flags";
import type { Collection, Item } from "../../host/item-records";
import { createItemsClient } from "../../items/client";
import { useItemList } from "../../items/item-list";
import { createItemsRuntime, ItemsProvider } from "../../items/runtime";
import { createItemStore } from "../../items/store";
import { createFakeHost } from "../../testing/fake-host";
import { createFakeItems } from "../../testing/fake-native";
import { TestRowList } from "../../testing/row-list";
import { AddTagDialog } from "./AddTagDialog";
import { localeOrdered, orderedTags } from "./order";

beforeEach(() => useViewState.setState({ ...INITIAL_VIEW_STATE }));

describe("the order of tags", () => {
  it.each<[string[], string[]]>([
    [["design", "ui", "a"], ["a", "ui", "design"]],
    // Equal lengths keep the item's order.
    [["bb", "aa", "c", "dd"], ["c", "bb", "aa", "dd"]],
    [["", "x", ""], ["x"]],
  ])("%j shows as %j", (names, want) => {
    expect(orderedTags(names)).toEqual(want);
  });

  it("the dialog's existing names follow the locale, not code units", () => {
    expect(localeOrdered(["beta", "Alpha", "émile", "zed"])).toEqual(["Alpha", "beta", "émile", "zed"]);
  });
});

function DialogWithList() {
  const list = useItemList();
  return <AddTagDialog refetchItems={list.refetchItems} toasts={{ error: (text) => toasts.push(text) }} />;
}
let toasts: string[] = [];

async function setup(items: Array<Partial<Item>>, collections?: Collection[]) {
  toasts = [];
  const native = createFakeItems();
  native.seed(items.length, (i) => items[items.length - 1 - i]!);
  if (collections) native.answer("items_list_collections", () => collections);
  const fake = createFakeHost();
  const store = createItemStore({ client: createItemsClient(native.channel), localAssets: fake.host.localAssets! });
  const runtime = createItemsRuntime({ store });
  const errors: unknown[][] = [];
  render(
    <ItemsProvider runtime={runtime}>
      <TestRowList host={fake.host} toasts={{ success() {}, warning() {}, error() {} }} log={{ error: (...a: unknown[]) => errors.push(a) }} withTags />
      <DialogWithList />
    </ItemsProvider>,
  );
  await waitFor(() => expect(screen.getAllByRole("article").length).toBe(items.length));
  return { native, runtime, errors, rows: () => screen.getAllByRole("article") };
}

const chipNames = (row: HTMLElement) => within(row).queryAllByRole("button", { name: /^Filter by tag/ }).map((b) => b.textContent);

describe("a row's tags", () => {
  it("show shortest first; each toggles its tag's filter and shows pressed while filtered", async () => {
    const { runtime, rows } = await setup([{ text: "one", tags: ["design", "ui", "a"] }]);
    expect(chipNames(rows()[0]!)).toEqual(["a", "ui", "design"]);
    const ui = screen.getByRole("button", { name: "Filter by tag: ui" });
    fireEvent.click(ui);
    expect(runtime.state.getState().filter.tags).toEqual(["ui"]);
    await waitFor(() => expect(screen.getByRole("button", { name: "Filter by tag: ui" })).toHaveAttribute("aria-pressed", "true"));
    fireEvent.click(screen.getByRole("button", { name: "Filter by tag: ui" }));
    expect(runtime.state.getState().filter.tags).toBeUndefined();
  });

  it("removing a tag takes it off at once, detaches it and reads the list again, also when the detach fails", async () => {
    const { native, rows, errors } = await setup([{ text: "one", tags: ["x", "keep"] }]);
    native.fail("items_detach_tag", { message: "Database is busy", status: 500 });
    const release = native.hold("items_detach_tag");
    const reads = native.callsTo("items_get_page").length;
    fireEvent.click(screen.getByRole("button", { name: "Remove x" }));
    await waitFor(() => expect(chipNames(rows()[0]!)).toEqual(["keep"]));
    expect(native.callsTo("items_get_page").length).toBe(reads);
    await act(async () => release());
    await waitFor(() => expect(native.callsTo("items_get_page").length).toBeGreaterThan(reads));
    expect(native.callsTo("items_detach_tag")).toEqual([{ itemId: rows()[0]!.dataset.itemId, tagName: "x" }]);
    expect(errors.length).toBe(1);
    // The failed detach left the tag on the item, and the new read shows it again.
    await waitFor(() => expect(chipNames(rows()[0]!)).toEqual(["x", "keep"]));
  });

  it("a row the user may not change has chips but no remove or add buttons", async () => {
    const viewer: Collection = {
      id: "shared", name: "Shared", color: null, icon: null, ownerId: "o", ownerEmail: "o@x.test",
      visibility: "shared", role: "viewer", members: [], createdAt: 0, updatedAt: 0,
    };
    const { rows } = await setup([{ text: "theirs", tags: ["t"], collectionId: "shared" }], [viewer]);
    await waitFor(() => expect(within(rows()[0]!).queryByRole("button", { name: "Add new tag" })).toBeNull());
    expect(chipNames(rows()[0]!)).toEqual(["t"]);
    expect(within(rows()[0]!).queryByRole("button", { name: "Remove t" })).toBeNull();
  });
});

describe("the add-tag dialog", () => {
  const dialog = () => document.getElementById("new-tag-dialog")!;
  const field = () => within(dialog()).getByPlaceholderText("Create a new tag");

  it("opens from a row, lists the existing tags in order, attaches a typed name trimmed, and closes", async () => {
    const { native, rows } = await setup([{ text: "one", tags: ["beta"] }, { text: "two", tags: ["Alpha"] }]);
    fireEvent.click(within(rows()[0]!).getByRole("button", { name: "Add new tag" }));
    await waitFor(() => expect(within(dialog()).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Alpha", "beta"]));
    const add = within(dialog()).getByRole("button", { name: "Add" });
    fireEvent.change(field(), { target: { value: "   " } });
    expect(add).toBeDisabled();
    fireEvent.change(field(), { target: { value: "  release notes " } });
    fireEvent.click(add);
    await waitFor(() => expect(useViewState.getState().newTagFor).toBeNull());
    expect(native.callsTo("items_attach_tag")).toEqual([{ itemId: rows()[0]!.dataset.itemId, tagName: "release notes" }]);
    await waitFor(() => expect(chipNames(rows()[0]!)).toContain("release notes"));
  });

  it("a failed save shows the error's text as a toast and keeps the dialog open; the mark comes off", async () => {
    const { native, rows } = await setup([{ text: "one" }]);
    native.fail("items_attach_tag", { message: "Tag name is too long", status: 400 });
    act(() => setNewTagFor(rows()[0]!.dataset.itemId!));
    fireEvent.change(field(), { target: { value: "x" } });
    fireEvent.submit(field());
    await waitFor(() => expect(toasts).toEqual(["Tag name is too long"]));
    expect(useViewState.getState().newTagFor).toBe(rows()[0]!.dataset.itemId);
    expect(useViewState.getState().taggingItemIds).toEqual([]);
  });

  it("while a save runs the row shows placeholders; an older save that ends after a close and a reopen leaves the new dialog open", async () => {
    const { native, rows } = await setup([{ text: "one" }, { text: "two" }]);
    const [first, second] = rows().map((r) => r.dataset.itemId!);
    const release = native.hold("items_attach_tag");
    act(() => setNewTagFor(first!));
    fireEvent.change(field(), { target: { value: "slow" } });
    fireEvent.submit(field());
    await waitFor(() => expect(rows()[0]!.querySelector(".row-tags-pending")).not.toBeNull());
    // Closed and opened again for the other item, the text forgotten.
    fireEvent(dialog(), new Event("cancel"));
    act(() => setNewTagFor(second!));
    expect(field()).toHaveValue("");
    await act(async () => release());
    await waitFor(() => expect(useViewState.getState().taggingItemIds).toEqual([]));
    await waitFor(() => expect(chipNames(rows()[0]!)).toEqual(["slow"]));
    expect(useViewState.getState().newTagFor).toBe(second);
  });
});
