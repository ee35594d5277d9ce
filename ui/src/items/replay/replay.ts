// The way back from a stored item: what a replay, a save or a drag hands to
// the native side. Which replay mode is sent, which asset files are named
// (only those the asset check finds on this device), what counts as missing
// and when the replay falls back to plain text. A snapshot the interface
// cannot read counts as none: such an item goes back as its text or image.
import type { AssetCheck } from "../../host/contract";
import { itemAssetHandle, itemAssetLocalPath } from "../../host/local-assets";
import type { ClipboardContent, ClipboardWriteResult, DragFile, ReplayMode, SaveKind } from "../../host/native";
import { fencedBlockBody } from "../item-type";
import type { Item, RichClipboardContent } from "../../host/item-records";
import { richContentOf } from "../../host/rich-content";

/**
 * Pasteboard types of plain text: never reported as missing, the text goes
 * along anyway. The last five are X11 text targets, which the program keeps
 * under their own names when an owner offers no UTF-8 text.
 */
export const PLAIN_TEXT_TYPES: ReadonlySet<string> = new Set([
  "public.utf8-plain-text",
  "public.text",
  "NSStringPboardType",
  "public.utf16-plain-text",
  "public.utf16-external-plain-text",
  "UTF8_STRING",
  "STRING",
  "TEXT",
  "COMPOUND_TEXT",
  "text/plain",
]);

const REMOTE_IMAGE = /^https?:\/\//i;
const ASSET_IMAGE = "asset:";

export interface ReplayPlan {
  mode: ReplayMode;
  copiedContent: Required<ClipboardContent>;
  /** Types that will not be restored because their files are not here. */
  missingTypes: string[];
}

/** The mode a replay sends when the caller names none. */
export function replayMode(item: Pick<Item, "richContent" | "image">, requested?: ReplayMode): ReplayMode {
  if (requested) return requested;
  const rich = richContentOf(item);
  if (rich) return rich.textEdited ? "text" : "original";
  return item.image ? "original" : "text";
}

/**
 * The text a replay writes. Only a code item that is one fenced block loses
 * its fence lines; every other text goes back as it was copied.
 */
export function replayText(item: Pick<Item, "text" | "richContent" | "contentType">): string | null {
  if (richContentOf(item) || item.text === null || item.contentType !== "code") return item.text;
  return fencedBlockBody(item.text) ?? item.text;
}

interface ResolvedImage {
  image: string | null;
  missing: boolean;
}

/** An "asset:" image becomes its local handle when the file is here; an address passes as it is. */
async function resolveImage(item: Item, check: AssetCheck): Promise<ResolvedImage> {
  const image = item.image;
  if (richContentOf(item) || !image?.startsWith(ASSET_IMAGE)) return { image, missing: false };
  const assetId = image.slice(ASSET_IMAGE.length);
  return (await check(item.id, assetId))
    ? { image: itemAssetHandle(item.id, assetId), missing: false }
    : { image: null, missing: true };
}

/** The snapshot's assets that are here, by their path under the clipboard folder, and the ids of the others. */
async function resolveAssets(item: Item, rich: RichClipboardContent | null, check: AssetCheck) {
  const localAssets: Record<string, string> = {};
  const missing = new Set<string>();
  for (const asset of rich?.assets ?? []) {
    if (await check(item.id, asset.id)) localAssets[asset.id] = itemAssetLocalPath(item.id, asset.id);
    else missing.add(asset.id);
  }
  return { localAssets, missing };
}

export async function planReplay(item: Item, requested: ReplayMode | undefined, check: AssetCheck): Promise<ReplayPlan> {
  const mode = replayMode(item, requested);
  const rich = richContentOf(item);
  if (mode === "original" && rich) {
    if (rich.assets.length === 0 && !item.text) throw new Error("Clipboard content is unavailable");
    if (!item.createdAt) throw new Error("Copy is still saving");
  }
  const text = replayText(item);
  const { localAssets, missing } = await resolveAssets(item, rich, check);
  const image = await resolveImage(item, check);
  const missingTypes: string[] = [];
  const note = (type: string) => {
    if (!missingTypes.includes(type)) missingTypes.push(type);
  };
  for (const entry of rich?.items ?? [])
    for (const format of entry.formats)
      if (format.assetId && missing.has(format.assetId) && !PLAIN_TEXT_TYPES.has(format.type)) note(format.type);
  if (image.missing) note("public.png");
  if (missingTypes.length > 0) {
    if (!text) throw new Error("Clipboard asset is not on this device");
    return { mode: "text", copiedContent: { text, image: null, richContent: null, localAssets: {} }, missingTypes };
  }
  return { mode, copiedContent: { text, image: image.image, richContent: rich, localAssets }, missingTypes };
}

/** The native answer with the types the plan already knew to be missing. */
export function withMissingTypes(result: ClipboardWriteResult, missingTypes: readonly string[]): ClipboardWriteResult {
  const all = [...result.missingTypes];
  for (const type of missingTypes) if (!all.includes(type)) all.push(type);
  return { ...result, missingTypes: all };
}

export interface SavePlan {
  copiedContent: Required<ClipboardContent>;
  kind: SaveKind;
}

function firstPreviewImage(rich: RichClipboardContent | null): string | null {
  for (const entry of rich?.items ?? []) if (entry.images.length > 0) return entry.images[0]!;
  return null;
}

export async function planSave(item: Item, check: AssetCheck): Promise<SavePlan> {
  const rich = richContentOf(item);
  const preview = firstPreviewImage(rich);
  const imageItem = !!item.image || (!item.text && preview !== null);
  const { localAssets } = await resolveAssets(item, rich, check);
  if (!item.text && !item.image && preview !== null) {
    if (!(await check(item.id, preview))) throw new Error("Clipboard asset is not on this device");
    localAssets[preview] = itemAssetLocalPath(item.id, preview);
  }
  const image = await resolveImage(item, check);
  if (imageItem && image.missing) throw new Error("Clipboard asset is not on this device");
  return {
    copiedContent: { text: item.text, image: image.image, richContent: rich, localAssets },
    kind: imageItem ? "image" : "text",
  };
}

/** The item's files, or its kept image as "image.png", each checked to be here. */
export async function planFileDrag(item: Item, check: AssetCheck): Promise<DragFile[]> {
  const files = dragFilesOf(item);
  if (files.length === 0) throw new Error("This copy has no files to drag");
  const planned: DragFile[] = [];
  for (const file of files) {
    if (!(await check(item.id, file.assetId))) throw new Error("This file is not on this device");
    planned.push({ ...file, localPath: itemAssetLocalPath(item.id, file.assetId) });
  }
  return planned;
}

export function dragFilesOf(item: Item): Array<{ assetId: string; name: string }> {
  if (item.files && item.files.length > 0) return item.files.map((f) => ({ assetId: f.assetId, name: f.name }));
  if (item.image?.startsWith(ASSET_IMAGE)) return [{ assetId: item.image.slice(ASSET_IMAGE.length), name: "image.png" }];
  return [];
}

/** The sanitised HTML of the snapshot items that have it, one per line. */
export function dragHtml(item: Item, sanitize: (html: string) => string): string {
  return (richContentOf(item)?.items ?? [])
    .filter((entry) => !!entry.html)
    .map((entry) => sanitize(entry.html!))
    .join("\n");
}

/** The formats a text drag offers: sanitised HTML, plain text and an image address, empty ones left out. */
export function textDragFormats(item: Item, sanitize: (html: string) => string): Record<string, string> {
  const entries = richContentOf(item)?.items ?? [];
  const imageUrl = item.image && REMOTE_IMAGE.test(item.image) ? item.image : "";
  const html = dragHtml(item, sanitize);
  const richText = entries
    .map((entry) => entry.text ?? "")
    .filter((text) => text !== "")
    .join("\n\n");
  const formats: Record<string, string> = {};
  const put = (type: string, value: string) => {
    if (value !== "") formats[type] = value;
  };
  put("text/html", html);
  put("text/plain", item.text || richText || imageUrl);
  put("text/uri-list", imageUrl);
  if (!formats["text/plain"]) throw new Error("This item has no text to drag");
  return formats;
}
