// What a history row reads off its item: the display text, whether it has
// an image, who may change or move it, its derivation state, the badges of
// its source, the date label and the row's accessible name.
import { LOCALE } from "../../shared/catalogue";
import { isOn, type Capabilities } from "../../host/capabilities";
import type { Collection, Item } from "../../host/item-records";
import { richContentOf } from "../../host/rich-content";
import { highlightLanguage } from "../render/highlight-languages";
import { textView } from "../render/ItemPreview";
import { rowText, type RowMessageKey } from "./messages";

/** An item as a row receives it: the stored record, with its tag records when the store added them. */
export type RowItem = Item & {
  itemsToTags?: Array<{ tagName: string }>;
  description?: string | null;
  ocr?: Array<{ id: string; ocrText: string | null }> | null;
};

export type SelectMode = "paste" | "copy";

/** Paste where the host can paste, else copy where it can copy, else none. */
export function selectModeOf(capabilities: Capabilities): SelectMode | null {
  if (isOn(capabilities, "paste")) return "paste";
  if (isOn(capabilities, "copy")) return "copy";
  return null;
}

/**
 * The text a row shows: the stored text when the snapshot says it was edited
 * (even when the edit emptied it), else the stored text, else the snapshot
 * items' texts joined by a blank line, else none.
 */
export function displayText(item: Pick<Item, "text" | "richContent">): string | null {
  const rich = richContentOf(item);
  if (rich?.textEdited && item.text !== null) return item.text;
  if (item.text) return item.text;
  const texts = (rich?.items ?? []).map((entry) => entry.text ?? "").filter((text) => text !== "");
  return texts.length > 0 ? texts.join("\n\n") : null;
}

export function hasDisplayText(item: Pick<Item, "text" | "richContent">): boolean {
  return (displayText(item) ?? "") !== "";
}

export function hasImage(item: Pick<Item, "image" | "richContent">): boolean {
  return !!item.image || (richContentOf(item)?.items ?? []).some((entry) => entry.images.length > 0);
}

/** Whether any captured format of the snapshot did not come through whole. */
export function formatsUnavailable(item: Pick<Item, "richContent">): boolean {
  return (richContentOf(item)?.items ?? []).some((entry) => entry.formats.some((format) => format.status !== "captured"));
}

export const inInbox = (collectionId: string | null) => collectionId === null || collectionId === "" || collectionId === "default";

/** Edit, delete and tags: the inbox, or a known collection where the user owns or edits. */
export function mayChange(item: Pick<Item, "collectionId">, collections: readonly Collection[]): boolean {
  if (inInbox(item.collectionId)) return true;
  const collection = collections.find((c) => c.id === item.collectionId);
  return collection !== undefined && (collection.role === "owner" || collection.role === "editor");
}

/** Moving: the inbox, an unknown or unshared collection, or one the user owns. */
export function mayMove(item: Pick<Item, "collectionId">, collections: readonly Collection[]): boolean {
  if (inInbox(item.collectionId)) return true;
  const collection = collections.find((c) => c.id === item.collectionId);
  return collection === undefined || collection.visibility !== "shared" || collection.role === "owner";
}

/** Whether the move list has somewhere to go: a writable collection, or the inbox for an item outside it. */
export function hasMoveTarget(item: Pick<Item, "collectionId">, collections: readonly Collection[]): boolean {
  return !inInbox(item.collectionId) || collections.some((c) => c.role === "owner" || c.role === "editor");
}

export type DerivationKind = "rephrased" | "ocr_extracted" | "image_description" | "translated_text";

export type DerivationState =
  | { state: "ordinary" }
  | { state: "linked"; kind: string; sourceItemId: string }
  | { state: "sourceDeleted"; kind: string };

export function derivationState(item: Pick<Item, "derivationKind" | "sourceItemId">): DerivationState {
  if (!item.derivationKind) return { state: "ordinary" };
  if (item.sourceItemId === null) return { state: "sourceDeleted", kind: item.derivationKind };
  return { state: "linked", kind: item.derivationKind, sourceItemId: item.sourceItemId };
}

const KIND_WORDS: Record<DerivationKind, RowMessageKey> = {
  rephrased: "kind.rephrased",
  ocr_extracted: "kind.ocrExtracted",
  image_description: "kind.imageDescription",
  translated_text: "kind.translatedText",
};

/** The word a derived item's kind reads as ("Rephrased", "Text from image", …). */
export const kindWord = (kind: DerivationKind): string => rowText(KIND_WORDS[kind]);

export function isKnownDerivation(kind: string | null | undefined): kind is DerivationKind {
  return typeof kind === "string" && Object.hasOwn(KIND_WORDS, kind);
}

// ---------------------------------------------------------------------------
// Type and source badges

const TYPE_WORDS: Record<NonNullable<Item["contentType"]>, RowMessageKey> = {
  text: "clipboardItem.types.text",
  code: "clipboardItem.types.code",
  image: "clipboardItem.types.image",
  link: "clipboardItem.types.link",
  files: "clipboardItem.types.files",
  rich_content: "clipboardItem.types.richContent",
};

/** The item's type when it is one of the known ones. */
export function knownType(contentType: unknown): NonNullable<Item["contentType"]> | null {
  return typeof contentType === "string" && Object.hasOwn(TYPE_WORDS, contentType)
    ? (contentType as NonNullable<Item["contentType"]>)
    : null;
}

export function typeWord(contentType: unknown): string {
  const type = knownType(contentType);
  return rowText(type ? TYPE_WORDS[type] : "clipboardItem.types.unknown");
}

const PNG_DATA_URL = /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/;

/** An icon the row may show: a PNG data URL; anything else gets the generic icon. */
export function pngIcon(icon: unknown): string | null {
  return typeof icon === "string" && PNG_DATA_URL.test(icon) ? icon : null;
}

interface SourceNode {
  kind: string;
  id: string | null;
  name: string | null;
  icon: string | null;
}

const textOr = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

/** The nodes of an item source's path; anything malformed is left out. */
export function sourceNodes(itemSource: unknown): SourceNode[] {
  const path = (itemSource as { path?: unknown } | null)?.path;
  if (!Array.isArray(path)) return [];
  return path.flatMap((node: unknown) => {
    if (typeof node !== "object" || node === null) return [];
    const n = node as Record<string, unknown>;
    const kind = textOr(n.kind);
    return kind ? [{ kind, id: textOr(n.id), name: textOr(n.name), icon: textOr(n.icon) }] : [];
  });
}

const nodeName = (node: SourceNode) => node.name ?? node.id ?? node.kind;

export interface SourceBadgeInfo {
  name: string;
  icon: string | null;
  /** The application the badge filters by, when the item has one. */
  appId: string | null;
}

/** The source badge: the non-website path nodes by name, else the application. */
export function sourceBadge(item: Pick<Item, "sourceApp" | "itemSource">): SourceBadgeInfo | null {
  const nodes = sourceNodes(item.itemSource).filter((node) => node.kind !== "website");
  const app = item.sourceApp;
  if (nodes.length === 0 && !app) return null;
  const name = nodes.length > 0 ? nodes.map(nodeName).join(" › ") : app!.name;
  return { name, icon: pngIcon(app?.iconPng), appId: app?.id ?? null };
}

export function websiteBadges(item: Pick<Item, "itemSource">): Array<{ name: string; icon: string | null }> {
  return sourceNodes(item.itemSource)
    .filter((node) => node.kind === "website")
    .map((node) => ({ name: nodeName(node), icon: pngIcon(node.icon) }));
}

// ---------------------------------------------------------------------------
// Date label and accessible name

// Some ICU versions put a narrow no-break space before the day period; the
// label reads the same on every engine.
const spaced = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");

// One formatter of each kind for the whole page: building one costs tens of
// kilobytes of locale data that the web engine's collector does not see, so a
// formatter per row drawn grows the web process by hundreds of megabytes over
// a long scroll.
const TIME = new Intl.DateTimeFormat(LOCALE, { hour: "numeric", minute: "2-digit", hour12: true });
const RELATIVE_DAY = new Intl.RelativeTimeFormat(LOCALE, { numeric: "auto" });
const DAY = new Intl.DateTimeFormat(LOCALE, { month: "short", day: "numeric" });
const DAY_AND_YEAR = new Intl.DateTimeFormat(LOCALE, { month: "short", day: "numeric", year: "numeric" });

function timeText(date: Date): string {
  const parts = TIME.formatToParts(date);
  return spaced(parts.map((part) => (part.type === "dayPeriod" ? part.value.toUpperCase() : part.value)).join(""));
}

function startOfDay(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/** The text with its first letter in capitals. */
export const capitalised = (text: string) => text.charAt(0).toLocaleUpperCase(LOCALE) + text.slice(1);

/**
 * The creation time in the user's locale: "Today, 3:05 PM", "Yesterday,
 * 9:30 AM", "Mar 4, 3:05 PM", or with the year on other years' days. An
 * invalid time gives an empty label.
 */
export function dateLabel(iso: string | null | undefined, now: Date = new Date()): string {
  if (typeof iso !== "string" || iso === "") return "";
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return "";
  const days = Math.round((startOfDay(now) - startOfDay(date)) / 86_400_000);
  if (days === 0 || days === 1) {
    const day = RELATIVE_DAY.format(-days, "day");
    return `${capitalised(day)}, ${timeText(date)}`;
  }
  const sameYear = date.getFullYear() === now.getFullYear();
  const day = (sameYear ? DAY : DAY_AND_YEAR).format(date);
  return `${spaced(day)}, ${timeText(date)}`;
}

const LABEL_LENGTH = 60;

/** The display text on one line: runs of white space as one space, cut to 60 characters and "…". */
export function labelText(text: string): string {
  const line = text.replace(/\s+/g, " ").trim();
  const characters = Array.from(line);
  return characters.length > LABEL_LENGTH ? `${characters.slice(0, LABEL_LENGTH).join("")}…` : line;
}

/** The row's accessible name, with the activation hint when the row can be picked. */
export function rowLabel(
  item: Pick<Item, "text" | "richContent" | "image" | "derivationKind" | "createdAt">,
  options: { selectMode: SelectMode | null; activatable: boolean; now?: Date },
): string {
  const text = displayText(item);
  const line = text ? labelText(text) : "";
  let label: string;
  if (line !== "") label = line;
  else {
    const date = dateLabel(item.createdAt, options.now);
    if (isKnownDerivation(item.derivationKind)) label = rowText("copy.kindDated", { kind: kindWord(item.derivationKind), date });
    else if (hasImage(item)) label = rowText("copy.imageDated", { date });
    else label = rowText("copy.plainDated", { date });
  }
  if (!options.activatable || !options.selectMode) return label;
  return `${label}. ${rowText(options.selectMode === "paste" ? "item.activatePaste" : "item.activateCopy")}`;
}

/**
 * What the content preview shows of an item (its id, display text, image,
 * snapshot, description, OCR, files and type), and whether it holds a
 * snapshot the interface cannot read.
 */
export function previewInput(item: RowItem) {
  const richContent = richContentOf(item);
  return {
    itemId: item.id,
    text: displayText(item),
    image: item.image,
    richContent,
    heldUnread: richContent === null && item.richContent !== null && item.richContent !== undefined,
    description: item.description ?? null,
    ocr: item.ocr?.map((entry) => ({ text: entry.ocrText })) ?? null,
    files: item.files,
    contentType: item.contentType,
    subType: item.subType,
  };
}

/** The longest text a row draws on one line; a longer one is a paragraph, drawn over the preview's lines. */
export const ONE_LINE_CHARACTERS = 120;

/**
 * The one text an item's preview draws, as plain text, markdown or
 * unhighlighted code, with nothing else beside it; null when it draws
 * anything more. A snapshot draws so when it holds one item of text alone
 * (a copy of plain text), or when its text was edited.
 */
function soleText(item: RowItem): string | null {
  if (item.image || (item.files?.length ?? 0) > 0 || item.description || (item.ocr ?? []).some((entry) => entry.ocrText)) return null;
  const rich = richContentOf(item);
  if (rich) {
    if (item.contentType === "rich_content" || rich.items.some((entry) => entry.images.length > 0)) return null;
    if (rich.textEdited) return displayText(item);
    const [only, ...more] = rich.items;
    return only && more.length === 0 && !only.html && !only.structure ? (only.text ?? null) : null;
  }
  const text = displayText(item);
  if (!text) return null;
  const view = textView(text, item.contentType, item.subType);
  // A sub-type that is no text is the preview's to fail on, not the row's.
  const plainCode = view === "code" && (typeof item.subType !== "string" || highlightLanguage(item.subType) === null);
  return view === "plain" || view === "markdown" || plainCode ? text : null;
}

/**
 * Whether the row draws its item on one line, the preview beside the
 * checkbox, the badges and the date, cut with an ellipsis where it does not
 * fit: an item whose preview is one text of one line (no line break, at
 * most ONE_LINE_CHARACTERS). A link (whose preview may bring a picture), a
 * formula, highlighted code, a page or several items of a snapshot, an
 * image, files, OCR text or a description keep the preview, kept to its
 * lines, under the first line.
 */
export function drawnOnOneLine(item: RowItem): boolean {
  const text = soleText(item);
  return !!text?.trim() && text.length <= ONE_LINE_CHARACTERS && !/[\r\n]/.test(text);
}
