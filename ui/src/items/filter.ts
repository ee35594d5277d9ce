// The one form in which a filter is sent: the canonical filter, built from any
// filter value in a fixed key order with every empty field left out, and its
// JSON text, the filter key that names cached pages and totals. Also the
// filter's scope base and the page-request rule.
import type { CollectionRef, DateRange, ItemSourceRef, ItemsFilter, ItemsPage, ItemType, PageRequest } from "../host/item-records";

export type { DateRange, ItemSourceRef, ItemsFilter, ItemType, PageRequest };

export const ITEM_TYPES = ["text", "code", "image", "link", "files", "rich_content"] as const satisfies readonly ItemType[];

/** Any filter value a caller may hold: loose lists, ids as text or {id}. */
export interface FilterInput {
  search?: string | null;
  tags?: readonly string[] | null;
  sources?: readonly ItemSourceRef[] | null;
  types?: readonly string[] | null;
  range?: { since?: string | null; before?: string | null } | null;
  collection?: string | CollectionRef | null;
  collections?: ReadonlyArray<string | CollectionRef> | null;
}

/** Sorts texts by their UTF-16 code units (not by locale). */
export function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function unique(values: Iterable<string>): string[] {
  return [...new Set(values)];
}

function collectionId(value: string | CollectionRef | null | undefined): string | null {
  if (typeof value === "string") return value === "" ? null : value;
  if (value && typeof value === "object" && typeof value.id === "string" && value.id !== "") return value.id;
  return null;
}

const sourceText = (source: ItemSourceRef) => `${source.kind}:${source.id}`;

export function canonicalFilter(input: FilterInput | null | undefined = {}): ItemsFilter {
  const f = input ?? {};
  const out: ItemsFilter = {};
  if (typeof f.search === "string" && f.search !== "") out.search = f.search;
  const tags = unique((f.tags ?? []).filter((t) => typeof t === "string")).sort(byCodeUnits);
  if (tags.length > 0) out.tags = tags;
  const sources = new Map<string, ItemSourceRef>();
  for (const s of f.sources ?? []) if (!sources.has(sourceText(s))) sources.set(sourceText(s), { kind: s.kind, id: s.id });
  if (sources.size > 0) out.sources = [...sources.keys()].sort(byCodeUnits).map((text) => sources.get(text)!);
  const wanted = new Set(f.types ?? []);
  const types = ITEM_TYPES.filter((t) => wanted.has(t));
  if (types.length > 0) out.types = types;
  const range: DateRange = {};
  if (f.range?.since) range.since = f.range.since;
  if (f.range?.before) range.before = f.range.before;
  if (range.since !== undefined || range.before !== undefined) out.range = range;
  const single = collectionId(f.collection);
  const list = unique((f.collections ?? []).map(collectionId).filter((id): id is string => id !== null)).sort(byCodeUnits);
  if (single !== null) {
    out.collection = { id: single };
    if (list.length > 0) out.collections = list.map((id) => ({ id }));
  } else if (list.length === 1) {
    out.collection = { id: list[0]! };
  } else if (list.length > 1) {
    out.collections = list.map((id) => ({ id }));
  }
  return out;
}

/** The filter key: the canonical filter's JSON text. */
export function filterKey(input: FilterInput | null | undefined): string {
  return JSON.stringify(canonicalFilter(input));
}

export function isActiveFilter(input: FilterInput | null | undefined): boolean {
  return Object.keys(canonicalFilter(input)).length > 0;
}

export function isDefaultOnly(input: FilterInput | null | undefined): boolean {
  const f = canonicalFilter(input);
  const keys = Object.keys(f);
  return keys.length === 1 && keys[0] === "collection" && f.collection?.id === "default";
}

/** The collection part of a filter alone. */
export function scopeBase(input: FilterInput | null | undefined): ItemsFilter {
  const f = canonicalFilter(input);
  if (f.collections && f.collections.length > 0) return { collections: f.collections };
  if (f.collection) return { collection: f.collection };
  return {};
}

/** Whether a filter narrows the items of its collection scope. */
export function differsFromScope(input: FilterInput | null | undefined): boolean {
  return filterKey(input) !== JSON.stringify(scopeBase(input));
}

/** The collection id a filter names (its single one), or null. */
export function filterCollectionId(input: FilterInput | null | undefined): string | null {
  return canonicalFilter(input).collection?.id ?? null;
}

/**
 * The request of the page after `page` (at position `index` from 0), or null
 * when there is none: by cursor when the page carries the key, else the page
 * number of the next position (pages count from 1) while it lies below the
 * page count.
 */
export function nextPageRequest(page: Pick<ItemsPage, "nextCursor" | "pagesCount">, index: number): PageRequest | null {
  if (Object.hasOwn(page, "nextCursor")) return typeof page.nextCursor === "string" ? { cursor: page.nextCursor } : null;
  const count = page.pagesCount;
  return typeof count === "number" && index + 1 < count ? { page: index + 2 } : null;
}
