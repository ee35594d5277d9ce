// The history page's rules under jsdom: the selected count with its "+",
// multi-select mode and the header checkbox, who may delete the selection,
// which empty state the viewport shows with its filter count, and the
// toolbar's Chat held back without AI consent.
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { formatMessage } from "../shared/catalogue";
import type { ItemsFilter } from "../items/filter";
import type { Collection } from "../host/item-records";
import { historyUikitMessages } from "./messages";
import { MultiSelectToolbar } from "./MultiSelectToolbar";
import { headerCheck, mayDeleteSelection, multiSelectOn, selectedCount, type SelectionView } from "./selection-summary";
import { viewportContent, type ViewportInput } from "./viewport";

const items = [
  { id: "a", collectionId: null },
  { id: "b", collectionId: "mine" },
  { id: "c", collectionId: "theirs" },
];

function collection(id: string, role: Collection["role"]): Collection {
  return { id, name: id, color: null, icon: null, ownerId: "x", ownerEmail: null, visibility: "shared", role, members: [], createdAt: 0, updatedAt: 0 };
}
const collections = [collection("mine", "editor"), collection("theirs", "viewer")];

const view = (change: Partial<SelectionView>): SelectionView => ({
  items,
  loadedItemCount: items.length,
  allPagesLoaded: true,
  isAllItemsChecked: false,
  checkedItemIds: [],
  excludedItemIds: [],
  ...change,
});

const countText = (list: SelectionView) => {
  const { count, capped } = selectedCount(list);
  return formatMessage(historyUikitMessages, "itemCount", { count, capped: String(capped) });
};

describe("the selection as the toolbar shows it", () => {
  it.each<[string, Partial<SelectionView>, string, boolean, ReturnType<typeof headerCheck>]>([
    ["nothing selected", {}, "0", false, "unchecked"],
    ["two ticked ids", { checkedItemIds: ["a", "b"] }, "2", true, "indeterminate"],
    ["all checked, all loaded", { isAllItemsChecked: true }, "3", true, "checked"],
    ["all checked, pages left", { isAllItemsChecked: true, allPagesLoaded: false }, "3+", true, "checked"],
    ["all checked less one, pages left", { isAllItemsChecked: true, allPagesLoaded: false, excludedItemIds: ["a"] }, "2+", true, "indeterminate"],
    // Every loaded item taken out, more still to load: those are selected, so the mode holds.
    ["all checked, every loaded one excluded, pages left", { isAllItemsChecked: true, allPagesLoaded: false, excludedItemIds: ["a", "b", "c"] }, "0+", true, "indeterminate"],
    ["1,200 ticked, the count grouped", { checkedItemIds: Array.from({ length: 1200 }, (_, i) => `i${i}`) }, "1,200", true, "indeterminate"],
  ])("%s: count %j, multi-select %s, header %s", (_name, change, text, mode, check) => {
    const list = view(change);
    expect(countText(list)).toBe(text);
    expect(multiSelectOn(list)).toBe(mode);
    expect(headerCheck(list)).toBe(check);
  });
});

describe("Delete over the selection", () => {
  it.each<[string, Partial<SelectionView>, boolean]>([
    ["ticked inbox and editable items", { checkedItemIds: ["a", "b"] }, true],
    ["a ticked item of a viewer's collection", { checkedItemIds: ["a", "c"] }, false],
    ["a ticked id no longer loaded", { checkedItemIds: ["a", "gone"] }, false],
    ["nothing ticked", {}, false],
    ["all checked with the viewer's item excluded", { isAllItemsChecked: true, excludedItemIds: ["c"] }, true],
    ["all checked with the viewer's item in it", { isAllItemsChecked: true, excludedItemIds: ["a"] }, false],
    ["all checked, pages left", { isAllItemsChecked: true, excludedItemIds: ["c"], allPagesLoaded: false }, false],
  ])("%s: %s", (_name, change, offered) => {
    expect(mayDeleteSelection(view(change), collections)).toBe(offered);
  });
});

describe("what the list viewport shows", () => {
  const input = (change: Partial<ViewportInput>): ViewportInput => ({
    isLoading: false,
    isFiltering: false,
    itemCount: 0,
    pendingScreenshotCount: 0,
    filter: {},
    chipCount: 0,
    searchText: "",
    ...change,
  });
  const search = (text: string): Partial<ViewportInput> => ({ filter: { search: text }, searchText: text });
  const types: ItemsFilter = { types: ["code"] };

  it.each<[string, Partial<ViewportInput>, ReturnType<typeof viewportContent>]>([
    ["the first page loading", { isLoading: true, ...search("x") }, { kind: "loading" }],
    ["items", { itemCount: 2, ...search("x") }, { kind: "list" }],
    ["only pending screenshot rows", { pendingScreenshotCount: 1 }, { kind: "list" }],
    ["an empty history", {}, { kind: "noItems" }],
    ["a search that matches nothing", search("zzz"), { kind: "filtersEmpty", count: 1, hasRange: false }],
    ["a new search still loading over an empty list", { ...search("zzz"), isFiltering: true }, { kind: "noMatches" }],
    ["search text typed, not yet applied", { searchText: "zz" }, { kind: "noMatches" }],
    ["one type filter", { filter: types, chipCount: 1 }, { kind: "filtersEmpty", count: 1, hasRange: false }],
    ["a type filter and a search", { filter: { ...types, search: "zz" }, chipCount: 1, searchText: "zz" }, { kind: "filtersEmpty", count: 2, hasRange: false }],
    ["a date range and a tag", { filter: { range: { since: "2026-01-01T00:00:00.000Z" }, tags: ["t"] }, chipCount: 2 }, { kind: "filtersEmpty", count: 2, hasRange: true }],
    // A collection alone does not narrow its own scope.
    ["an empty collection", { filter: { collection: { id: "work" } } }, { kind: "noItems" }],
  ])("%s", (_name, change, content) => {
    expect(viewportContent(input(change))).toEqual(content);
  });
});

describe("the toolbar's Chat", () => {
  const toolbar = (aiConsentGranted: boolean, count = 2) => {
    const onChat = vi.fn();
    render(
      <MultiSelectToolbar
        check="indeterminate"
        selected={{ count, capped: false }}
        aiConsentGranted={aiConsentGranted}
        mayDelete={false}
        onCheckAll={() => undefined}
        onChat={onChat}
        onDelete={() => undefined}
      />,
    );
    return { onChat, chat: screen.getByRole("button", { name: "Chat" }) };
  };

  it("is disabled and described by the consent text while AI consent is missing", () => {
    const { chat, onChat } = toolbar(false);
    expect(chat).toBeDisabled();
    expect(chat).toHaveAccessibleDescription("AI features need your permission to use this.");
    fireEvent.click(chat);
    expect(onChat).not.toHaveBeenCalled();
  });

  it("opens the chat with consent", () => {
    const { chat, onChat } = toolbar(true);
    expect(chat).toHaveAccessibleDescription("");
    fireEvent.click(chat);
    expect(onChat).toHaveBeenCalledTimes(1);
  });

  it("is inert with nothing counted", () => {
    expect(toolbar(true, 0).chat).toBeDisabled();
  });
});
