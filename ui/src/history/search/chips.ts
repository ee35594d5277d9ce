// The active filters as chips, in the bar's order (collections, range, tags,
// sources, types), each with the dimension and value its removal removes;
// which chips lie below the fold of the bar; and the value limits and option
// toggles of the pickers.
import { ITEM_TYPES, type DateRange, type ItemSourceRef, type ItemsFilter, type ItemType } from "../../items/filter";
import type { FilterOption } from "../../host/item-records";
import type { FilterDimension, FilterState } from "../../items/view-state";
import { history } from "./messages";

export type ChipKind = "collections" | "range" | "tag" | "source" | "type";

export interface FilterChip {
  /** Unique within the bar. */
  key: string;
  kind: ChipKind;
  label: string;
  dimension: FilterDimension;
  value?: unknown;
  /** A source's application icon, when its option carries one. */
  iconPng?: string | null;
}

export interface ChipSources {
  rangeLabel(range: DateRange): string;
  /** The filter option of a source id ("app:…", "origin:…"), when known. */
  sourceOption(id: string): FilterOption | undefined;
}

export const typeLabel = (type: ItemType) => history(`filters.types.${type}`);

export const sourceOptionId = (source: ItemSourceRef) => `${source.kind}:${source.id}`;

export function filterChips(filter: ItemsFilter, from: ChipSources): FilterChip[] {
  const chips: FilterChip[] = [];
  const collections = filter.collections ?? [];
  if (collections.length > 1)
    chips.push({
      key: "collections",
      kind: "collections",
      label: history("filters.chip.collections", { count: collections.length }),
      dimension: "collection",
    });
  if (filter.range) chips.push({ key: "range", kind: "range", label: from.rangeLabel(filter.range), dimension: "range" });
  for (const tag of filter.tags ?? []) chips.push({ key: `tag:${tag}`, kind: "tag", label: tag, dimension: "tags", value: tag });
  for (const source of filter.sources ?? []) {
    const id = sourceOptionId(source);
    const option = from.sourceOption(id);
    chips.push({
      key: `source:${id}`,
      kind: "source",
      label: option?.label ?? id,
      dimension: "sources",
      value: source,
      iconPng: option?.iconPng ?? null,
    });
  }
  for (const type of filter.types ?? []) chips.push({ key: `type:${type}`, kind: "type", label: typeLabel(type), dimension: "types", value: type });
  return chips;
}

/** How many chips start below the list's visible height (each by its top offset in the list). */
export function hiddenChipCount(tops: readonly number[], visibleHeight: number): number {
  return tops.filter((top) => top >= visibleHeight - 1).length;
}

// ---------------------------------------------------------------------------
// Picker options

export type OptionDimension = "tags" | "sources" | "types";

/** At most this many tags, and as many sources, in one filter. */
export const FILTER_VALUE_LIMIT = 20;

/** The option ids a filter has chosen in one dimension. */
export function chosenOptionIds(filter: ItemsFilter, dimension: OptionDimension): string[] {
  if (dimension === "tags") return [...(filter.tags ?? [])];
  if (dimension === "sources") return (filter.sources ?? []).map(sourceOptionId);
  return [...(filter.types ?? [])];
}

/** An unchosen tag or source option is disabled once the limit of its dimension is chosen. */
export function optionDisabled(chosen: readonly string[], dimension: OptionDimension, id: string): boolean {
  return dimension !== "types" && chosen.length >= FILTER_VALUE_LIMIT && !chosen.includes(id);
}

/** A source option's id as a source: split at its first colon; kinds other than "app" and "origin" are none. */
export function sourceFromOptionId(id: string): ItemSourceRef | null {
  const colon = id.indexOf(":");
  if (colon < 0) return null;
  const kind = id.slice(0, colon);
  return kind === "app" || kind === "origin" ? { kind, id: id.slice(colon + 1) } : null;
}

export const isItemType = (id: string): id is ItemType => (ITEM_TYPES as readonly string[]).includes(id);

/** Chooses an option, or takes it back when it is chosen; a choice over the limit does nothing. */
export function toggleOption(state: Pick<FilterState, "filter" | "addTag" | "addSource" | "addType" | "remove">, dimension: OptionDimension, id: string) {
  const chosen = chosenOptionIds(state.filter, dimension);
  const on = chosen.includes(id);
  if (!on && optionDisabled(chosen, dimension, id)) return;
  if (dimension === "tags") {
    if (on) state.remove({ dimension: "tags", value: id });
    else state.addTag(id);
  } else if (dimension === "sources") {
    const source = sourceFromOptionId(id);
    if (source === null) return;
    if (on) state.remove({ dimension: "sources", value: source });
    else state.addSource(source);
  } else if (isItemType(id)) {
    if (on) state.remove({ dimension: "types", value: id });
    else state.addType(id);
  }
}
