// The drop road: content dropped onto the panel (files, plain text, HTML, a
// link) turned into a capture within the drop's limits, with sanitised file
// names and media types, one lone image converted to PNG, staged in a capture
// folder of its own (0700, files 0600, nothing overwritten) and handed to the
// capture subscribers like a copy; and the host's drop taker over it.
import { nanoid } from "nanoid";
import type { BaseDirectory } from "../../host/channel";
import type { DropTaker } from "../../host/desktop";
import { captureFilePath, captureFolderPath, isAssetId } from "../../host/local-assets";
import type { CapturedClipboard, Skipped } from "../../host/native";
import { sanitizeHtml } from "../content/sanitize";
import type { ItemFile, RichClipboardContent } from "../../host/item-records";
import { captureText } from "./messages";

export const DROP_FILE_LIMIT = 128;
export const DROP_FILE_BYTES = 8_388_608;
export const DROP_TOTAL_BYTES = 33_554_432;
export const DROP_HTML_CHARS = 8_388_608;
export const DROP_PNG_PIXELS = 16_000_000;
export const CAPTURE_FOLDER_MODE = 0o700;
export const CAPTURE_FILE_MODE = 0o600;

const NAME_BYTES = 255;
const EXTENSION_BYTES = 16;
const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

const encoder = new TextEncoder();
const utf8Length = (text: string) => encoder.encode(text).length;

// ---------------------------------------------------------------------------
// Names and types

const UNSAFE_NAME_CHARACTER =
  /[\u0000-\u001f\u007f-\u009f/\\<>:"|?*\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/g;
const RESERVED_NAME = /^(?:CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/;

/** The longest start of `text` whose UTF-8 form has at most `bytes` bytes, never splitting a character. */
export function cutToUtf8(text: string, bytes: number): string {
  let kept = "";
  let used = 0;
  for (const character of text) {
    used += utf8Length(character);
    if (used > bytes) break;
    kept += character;
  }
  return kept;
}

/** A dropped file's name made safe to show and to write anywhere. */
export function sanitizeFileName(raw: string): string {
  const last = raw.slice(Math.max(raw.lastIndexOf("/"), raw.lastIndexOf("\\")) + 1);
  let name = last.replace(UNSAFE_NAME_CHARACTER, "_").replace(/^ +/, "").replace(/[ .]+$/, "");
  if (name === "" || /^_+$/.test(name)) name = "file";
  const dot = name.lastIndexOf(".");
  const extension = dot > 0 && utf8Length(name.slice(dot + 1)) <= EXTENSION_BYTES ? name.slice(dot) : "";
  let stem = name.slice(0, name.length - extension.length);
  const first = name.split(".")[0]!.replace(/ +$/, "").toUpperCase();
  if (RESERVED_NAME.test(first)) stem = `_${stem}`;
  return cutToUtf8(stem, NAME_BYTES - utf8Length(extension)) + extension;
}

const MEDIA_TYPE = /^[a-z0-9][a-z0-9!#$&^_.+-]{0,126}\/[a-z0-9][a-z0-9!#$&^_.+-]{0,126}$/;

/** The file's type in lower case when it has the form of a media type, else null. */
export function mediaTypeOf(type: string | null | undefined): string | null {
  const lower = (type ?? "").toLowerCase();
  return MEDIA_TYPE.test(lower) ? lower : null;
}

/** The warning for files left out of a copy or a drop; null when none was. */
export function skippedFilesText(skipped: Skipped): string | null {
  const parts = (
    [
      ["skipped.tooLarge", skipped.tooLarge],
      ["skipped.tooMany", skipped.tooMany],
      ["skipped.notFiles", skipped.notFiles],
      ["skipped.unreadable", skipped.unreadable],
    ] as const
  )
    .filter(([, count]) => count > 0)
    .map(([key, count]) => captureText(key, { count }));
  return parts.length === 0 ? null : captureText("skipped.prefix", { parts: parts.join(", ") });
}

// ---------------------------------------------------------------------------
// Images

export function isPng(bytes: Uint8Array): boolean {
  return PNG_SIGNATURE.every((value, index) => bytes[index] === value);
}

const CONVERTIBLE_TYPES = new Set(["image/avif", "image/bmp", "image/gif", "image/jpeg", "image/png", "image/webp"]);
const CONVERTIBLE_NAME = /\.(?:avif|bmp|gif|jpe?g|png|webp)$/i;

/** A decoded image, drawn and encoded only on demand. */
export interface DecodedImage {
  width: number;
  height: number;
  encodePng(): Promise<Uint8Array>;
}

export type ImageDecoder = (bytes: Uint8Array, type: string | null) => Promise<DecodedImage>;

/** The file as PNG bytes: as it is when it is one, else converted within the limits; null when it cannot be. */
export async function asPng(
  bytes: Uint8Array,
  file: { name: string; type: string | null },
  decode: ImageDecoder,
): Promise<Uint8Array | null> {
  if (isPng(bytes)) return bytes.length <= DROP_TOTAL_BYTES ? bytes : null;
  const convertible = (file.type !== null && CONVERTIBLE_TYPES.has(file.type)) || CONVERTIBLE_NAME.test(file.name);
  if (!convertible) return null;
  try {
    const image = await decode(bytes, file.type);
    if (image.width <= 0 || image.height <= 0 || image.width * image.height > DROP_PNG_PIXELS) return null;
    const png = await image.encodePng();
    return png.length > 0 && png.length <= DROP_FILE_BYTES && isPng(png) ? png : null;
  } catch {
    return null;
  }
}

/** The bitmap drawn on a canvas of its size, encoded as PNG; an offscreen canvas where the page has one. */
async function drawnPng(bitmap: ImageBitmap): Promise<Blob> {
  if (typeof OffscreenCanvas !== "undefined") {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    if (!context) throw new Error("No drawing context");
    context.drawImage(bitmap, 0, 0);
    return canvas.convertToBlob({ type: "image/png" });
  }
  const canvas = document.createElement("canvas");
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("No drawing context");
  context.drawImage(bitmap, 0, 0);
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("The image could not be encoded"))), "image/png"),
  );
}

/** Decodes with the page's image decoder and encodes through a canvas. */
export const browserImageDecoder: ImageDecoder = async (bytes, type) => {
  const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], type ? { type } : {}));
  return {
    width: bitmap.width,
    height: bitmap.height,
    async encodePng() {
      try {
        return new Uint8Array(await (await drawnPng(bitmap)).arrayBuffer());
      } finally {
        bitmap.close();
      }
    },
  };
};

// ---------------------------------------------------------------------------
// Collecting a drop

/** What a drop hands over, read from its data transfer. */
export interface DropContent {
  files: ReadonlyArray<Pick<File, "name" | "type" | "size" | "arrayBuffer">>;
  plainText: string;
  html: string;
  uriList: string;
}

export function readDataTransfer(transfer: Pick<DataTransfer, "files" | "getData">): DropContent {
  return {
    files: Array.from(transfer.files ?? []),
    plainText: transfer.getData("text/plain") ?? "",
    html: transfer.getData("text/html") ?? "",
    uriList: transfer.getData("text/uri-list") ?? "",
  };
}

/** Whether a drop holds anything worth handing over. */
export function dropHasContent(content: DropContent): boolean {
  return content.files.length > 0 || content.plainText !== "" || content.html !== "" || content.uriList !== "";
}

export interface CollectedDrop {
  capture: CapturedClipboard;
  /** Asset id to the bytes to stage in the capture folder. */
  staged: Map<string, Uint8Array>;
  skipped: Skipped;
}

export interface CollectDeps {
  newId(): string;
  /** The strict HTML sanitiser of the previews. */
  sanitizeHtml(html: string): string;
  decodeImage: ImageDecoder;
  /** The text content of sanitised HTML. */
  htmlText?: (html: string) => string;
}

function firstWebAddress(uriList: string): string {
  for (const line of uriList.split(/\r\n|\r|\n/)) {
    const trimmed = line.trim();
    if (!trimmed.startsWith("#") && /^https?:\/\//i.test(trimmed)) return trimmed;
  }
  return "";
}

function domText(html: string): string {
  return new DOMParser().parseFromString(html, "text/html").body.textContent ?? "";
}

interface TextPart {
  text: string | null;
  /** The HTML snapshot with its asset, when the HTML is small enough to keep. */
  rich: { content: RichClipboardContent; assetId: string; bytes: Uint8Array } | null;
}

function textPart(content: DropContent, deps: CollectDeps): TextPart | null {
  const url = firstWebAddress(content.uriList);
  const html = content.html !== "" && content.html.length <= DROP_HTML_CHARS ? deps.sanitizeHtml(content.html) : "";
  const text = content.plainText || url || (html ? (deps.htmlText ?? domText)(html) : "");
  if (!text && !html) return null;
  if (!html) return { text: text || null, rich: null };
  const bytes = encoder.encode(html);
  if (bytes.length > DROP_FILE_BYTES) return { text: text || null, rich: null };
  const assetId = deps.newId();
  const rich: RichClipboardContent = {
    version: 1,
    platform: "portable",
    textEdited: false,
    assets: [{ id: assetId, kind: "native", contentType: "application/octet-stream", byteLength: bytes.length }],
    items: [{ formats: [{ type: "public.html", status: "captured", assetId }], text: text || null, html, images: [], structure: null }],
  };
  return { text: text || null, rich: { content: rich, assetId, bytes } };
}

export async function collectDrop(content: DropContent, deps: CollectDeps): Promise<CollectedDrop> {
  const skipped: Skipped = { tooLarge: 0, tooMany: 0, notFiles: 0, unreadable: 0 };
  const staged = new Map<string, Uint8Array>();
  const files: ItemFile[] = [];
  const kept: Array<{ name: string; type: string | null }> = [];
  let total = 0;
  for (const file of content.files) {
    if (files.length >= DROP_FILE_LIMIT) {
      skipped.tooMany += 1;
      continue;
    }
    if (file.size > DROP_FILE_BYTES || total + file.size > DROP_TOTAL_BYTES) {
      skipped.tooLarge += 1;
      continue;
    }
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
      skipped.unreadable += 1;
      continue;
    }
    if (bytes.length > DROP_FILE_BYTES || total + bytes.length > DROP_TOTAL_BYTES) {
      skipped.tooLarge += 1;
      continue;
    }
    total += bytes.length;
    const assetId = deps.newId();
    const mimeType = mediaTypeOf(file.type);
    staged.set(assetId, bytes);
    files.push({ name: sanitizeFileName(file.name), mimeType, byteLength: bytes.length, assetId });
    kept.push({ name: file.name, type: mimeType });
  }

  const capture: CapturedClipboard = {
    text: null,
    image: null,
    richContent: null,
    captureId: deps.newId(),
    localAssets: Object.fromEntries(files.map((file) => [file.assetId, file.assetId])),
    files,
    sourceWebsite: null,
    sourceApp: null,
  };

  const part = textPart(content, deps);
  if (!part) {
    if (content.files.length === 1 && files.length === 1) {
      const file = files[0]!;
      const png = await asPng(staged.get(file.assetId)!, kept[0]!, deps.decodeImage);
      if (png) {
        staged.set(file.assetId, png);
        capture.image = file.assetId;
        capture.files = null;
        capture.localAssets = {};
      }
    }
  } else {
    capture.text = part.text;
    if (part.rich && total + part.rich.bytes.length <= DROP_TOTAL_BYTES) {
      capture.richContent = part.rich.content;
      staged.set(part.rich.assetId, part.rich.bytes);
      capture.localAssets![part.rich.assetId] = part.rich.assetId;
    }
  }
  // Only a capture with bytes to stage has a folder.
  if (staged.size === 0) {
    capture.captureId = null;
    capture.localAssets = null;
  }
  if (capture.files?.length === 0) capture.files = null;
  return { capture, staged, skipped };
}

// ---------------------------------------------------------------------------
// Staging

/** The file-system plug-in calls staging needs. */
export interface StagingFs {
  mkdir(path: string, options: { baseDir: BaseDirectory; recursive: boolean; mode: number }): Promise<unknown>;
  writeFile(path: string, data: Uint8Array, options: { baseDir: BaseDirectory; createNew: boolean; mode: number }): Promise<unknown>;
  remove(path: string, options: { baseDir: BaseDirectory; recursive: boolean }): Promise<unknown>;
}

/** Writes every asset as a new file of a new capture folder; on failure nothing is left behind. */
export async function stageDrop(fs: StagingFs, captureId: string, staged: ReadonlyMap<string, Uint8Array>): Promise<void> {
  if (!isAssetId(captureId)) throw new Error("Invalid dropped capture id");
  for (const assetId of staged.keys()) if (!isAssetId(assetId)) throw new Error("Invalid dropped asset id");
  const folder = captureFolderPath(captureId);
  try {
    await fs.mkdir(folder, { baseDir: "AppData", recursive: false, mode: CAPTURE_FOLDER_MODE });
  } catch {
    throw new Error("Dropped content could not be staged");
  }
  try {
    for (const [assetId, bytes] of staged)
      await fs.writeFile(captureFilePath(captureId, assetId), bytes, {
        baseDir: "AppData",
        createNew: true,
        mode: CAPTURE_FILE_MODE,
      });
  } catch {
    await fs.remove(folder, { baseDir: "AppData", recursive: true }).catch(() => undefined);
    throw new Error("Dropped content could not be staged");
  }
}

export interface DropTransferDeps extends CollectDeps {
  fs: StagingFs;
  /** Shows the warning for files left out (the text of `skippedFilesText`). */
  onSkipped(skipped: Skipped): void;
  /** Hands the capture to every capture subscriber. */
  deliver(capture: CapturedClipboard): void;
}

/** The whole drop: collect, warn, stage, announce. */
export async function transferDrop(content: DropContent, deps: DropTransferDeps): Promise<void> {
  const { capture, staged, skipped } = await collectDrop(content, deps);
  const warning = skippedFilesText(skipped);
  if (warning) deps.onSkipped(skipped);
  // Empty files alone are nothing to save; beside a text they are kept with it.
  const bytes = [...staged.values()].some((asset) => asset.length > 0);
  if (!bytes && !capture.text && !capture.richContent) throw new Error(warning ?? captureText("drop.nothingToSave"));
  if (staged.size > 0) await stageDrop(deps.fs, capture.captureId ?? "", staged);
  deps.deliver(capture);
}

/**
 * The desktop host's drop taker: the whole drop over the host's file access,
 * with new ids from nanoid and images decoded in the page unless told
 * otherwise.
 */
export function dropTaker(options: { newId?: () => string; decodeImage?: ImageDecoder } = {}): DropTaker {
  return (content, { fs, onSkipped, deliver }) =>
    transferDrop(readDataTransfer(content), {
      fs,
      newId: options.newId ?? nanoid,
      sanitizeHtml,
      decodeImage: options.decodeImage ?? browserImageDecoder,
      onSkipped,
      deliver,
    });
}
