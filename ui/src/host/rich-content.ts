// The one reader of an item's rich snapshot. The store keeps whatever JSON
// value a peer sent as "richContent" and hands it back unchanged, so a
// pulled item may carry a snapshot of another shape or of a newer version.
// Every part of the interface that looks inside a snapshot (the row, the
// preview, replay, save, drag, the asset step of sync) reads it here. A value
// that is not a version-1 snapshot as the native side reads one reads as
// none: the item is then drawn and replayed from its text and image alone.
// The checks are written out rather than built with the schema library,
// which would bring its whole core into the entry chunk.
import type { RichAsset, RichClipboardContent, RichFormat, RichItem, RichStructure } from "./item-records";

type Check<T> = (value: unknown) => value is T;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === "string";
/** Absent, null or a text: how the snapshot's optional texts may come. */
const isOptionalText = (value: unknown): value is string | null | undefined => value === undefined || value === null || isText(value);
const listOf =
  <T,>(each: Check<T>): Check<T[]> =>
  (value): value is T[] =>
    Array.isArray(value) && value.every(each);

const STATUSES: ReadonlySet<unknown> = new Set(["captured", "unavailable", "too_large"]);

const isFormat: Check<RichFormat> = (value): value is RichFormat =>
  isObject(value) && isText(value.type) && STATUSES.has(value.status) && isOptionalText(value.assetId);

const isAsset: Check<RichAsset> = (value): value is RichAsset =>
  isObject(value) &&
  isText(value.id) &&
  (value.kind === "native" || value.kind === "preview") &&
  isText(value.contentType) &&
  typeof value.byteLength === "number" &&
  Number.isInteger(value.byteLength) &&
  value.byteLength >= 0;

const isRows = listOf(listOf(isText));
const isTables = listOf((table): table is { rows: string[][] } => isObject(table) && isRows(table.rows));

const isStructure: Check<RichStructure> = (value): value is RichStructure => {
  if (!isObject(value)) return false;
  if (value.kind === "table") return isTables(value.tables);
  if (value.kind === "excalidraw") return Array.isArray(value.elements);
  return false;
};

const isItem: Check<RichItem> = (value): value is RichItem =>
  isObject(value) &&
  listOf(isFormat)(value.formats) &&
  isOptionalText(value.text) &&
  isOptionalText(value.html) &&
  listOf(isText)(value.images) &&
  (value.structure === undefined || value.structure === null || isStructure(value.structure));

// Only the platforms replay restores: a snapshot of any other is none it can write back.
const isSnapshot: Check<RichClipboardContent> = (value): value is RichClipboardContent =>
  isObject(value) &&
  value.version === 1 &&
  (value.platform === "macos" || value.platform === "portable") &&
  listOf(isItem)(value.items) &&
  listOf(isAsset)(value.assets) &&
  typeof value.textEdited === "boolean";

// Each stored value is checked once: values are never changed in place, and a re-read of the item brings new ones.
const read = new WeakMap<object, RichClipboardContent | null>();

/**
 * The value itself when it is a version-1 snapshot (unknown keys and all,
 * so that what replay sends back is what the store holds), else null.
 */
export function readRichContent(value: unknown): RichClipboardContent | null {
  if (typeof value !== "object" || value === null) return null;
  let known = read.get(value);
  if (known === undefined) {
    known = isSnapshot(value) ? value : null;
    read.set(value, known);
  }
  return known;
}

/** An item's readable snapshot, or null. */
export const richContentOf = (item: { richContent?: unknown }): RichClipboardContent | null => readRichContent(item.richContent);
