// What the page reads off the list's selection: the selected count and
// whether it is capped, whether multi-select mode is on, the header
// checkbox's state, and whether every selected item may be deleted.
import { mayChange } from "./row/display";
import type { Collection, Item } from "../host/item-records";

export interface SelectionView {
  items: ReadonlyArray<Pick<Item, "id" | "collectionId">>;
  loadedItemCount: number;
  allPagesLoaded: boolean;
  isAllItemsChecked: boolean;
  checkedItemIds: readonly string[];
  excludedItemIds: readonly string[];
}

export interface SelectedCount {
  count: number;
  /** All-checked mode with pages still to load: more items are selected than counted. */
  capped: boolean;
}

export function selectedCount(list: SelectionView): SelectedCount {
  if (!list.isAllItemsChecked) return { count: list.checkedItemIds.length, capped: false };
  return { count: Math.max(0, list.loadedItemCount - list.excludedItemIds.length), capped: !list.allPagesLoaded };
}

export function multiSelectOn(list: SelectionView): boolean {
  return selectedCount(list).count > 0 || (list.isAllItemsChecked && !list.allPagesLoaded);
}

export type HeaderCheck = "checked" | "indeterminate" | "unchecked";

export function headerCheck(list: SelectionView): HeaderCheck {
  if (list.isAllItemsChecked && list.excludedItemIds.length === 0) return "checked";
  return selectedCount(list).count > 0 || list.isAllItemsChecked ? "indeterminate" : "unchecked";
}

/** Whether a row shows as ticked. */
export function isRowChecked(list: Pick<SelectionView, "isAllItemsChecked" | "checkedItemIds" | "excludedItemIds">, id: string): boolean {
  return list.isAllItemsChecked ? !list.excludedItemIds.includes(id) : list.checkedItemIds.includes(id);
}

/**
 * Delete is offered only when every selected item may be changed: in
 * all-checked mode once all pages are loaded and every loaded item not
 * excluded may be; otherwise every checked id must be a loaded item that may be.
 */
export function mayDeleteSelection(list: SelectionView, collections: readonly Collection[]): boolean {
  if (list.isAllItemsChecked) {
    if (!list.allPagesLoaded) return false;
    const excluded = new Set(list.excludedItemIds);
    return list.items.every((item) => excluded.has(item.id) || mayChange(item, collections));
  }
  if (list.checkedItemIds.length === 0) return false;
  const loaded = new Map(list.items.map((item) => [item.id, item]));
  return list.checkedItemIds.every((id) => {
    const item = loaded.get(id);
    return item !== undefined && mayChange(item, collections);
  });
}
