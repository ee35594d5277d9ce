// The multi-selection of the list: explicit ids, or "all matching items"
// with the ids taken out of it.

export interface Selection {
  isAllChecked: boolean;
  /** Chosen ids while `isAllChecked` is false. */
  checked: string[];
  /** Ids taken out while `isAllChecked` is true. */
  excluded: string[];
}

export const NOTHING_SELECTED: Selection = Object.freeze({ isAllChecked: false, checked: [], excluded: [] }) as Selection;

export interface ListExtent {
  allPagesLoaded: boolean;
  loadedItemCount: number;
}

/** Checks or unchecks one item; excluding every loaded item of a fully loaded list selects nothing. */
export function setChecked(selection: Selection, id: string, checked: boolean, extent: ListExtent): Selection {
  if (selection.isAllChecked) {
    const excluded = checked
      ? selection.excluded.filter((x) => x !== id)
      : selection.excluded.includes(id)
        ? selection.excluded
        : [...selection.excluded, id];
    if (extent.allPagesLoaded && extent.loadedItemCount > 0 && excluded.length >= extent.loadedItemCount) return NOTHING_SELECTED;
    return { ...selection, excluded };
  }
  const has = selection.checked.includes(id);
  if (checked === has) return selection;
  return { ...selection, checked: checked ? [...selection.checked, id] : selection.checked.filter((x) => x !== id) };
}

export function checkAll(flag: boolean): Selection {
  return { isAllChecked: flag, checked: [], excluded: [] };
}

/** The selection without ids that were deleted. */
export function withoutIds(selection: Selection, ids: readonly string[]): Selection {
  if (ids.length === 0) return selection;
  const gone = new Set(ids);
  return {
    ...selection,
    checked: selection.checked.filter((x) => !gone.has(x)),
    excluded: selection.excluded.filter((x) => !gone.has(x)),
  };
}
