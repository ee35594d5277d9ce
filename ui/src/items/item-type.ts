// The item-type rule for content the interface stores itself (captures,
// drops, manual items): files, rich content with its native-format sub-type,
// image, link, fenced code, JSON or markup, or no type (the store decides).
import type { Item, RichClipboardContent } from "../host/item-records";

export type ContentType = NonNullable<Item["contentType"]>;

export interface ItemTypeInput {
  text?: string | null;
  image?: string | null;
  richContent?: RichClipboardContent | null;
  fileCount?: number;
}

export interface ItemType {
  contentType: ContentType | null;
  subType: string | null;
  /** 1 with a type, 0 without. */
  confidence: 0 | 1;
}

/** Only this much of an HTML text is scanned for markup. */
export const HTML_SCAN_LIMIT = 65_536;
const JSON_LIMIT = 65_536;
const LINK_LIMIT = 2_048;

const MARKUP_TAG = new RegExp(
  "<(?:a|img|table|ul|ol|li|dl|h[1-6]|blockquote|pre|code|strong|b|em|i|u|s|strike|del|ins|mark|sup|sub|hr|" +
    "figure|picture|svg|video|audio|iframe|input|button|details)[\\s/>]",
  "i",
);

/** Whether an HTML text opens one of the tags that make it more than text, within its first 65,536 characters. */
export function holdsMarkupTag(html: string | null | undefined): boolean {
  return typeof html === "string" && MARKUP_TAG.test(html.slice(0, HTML_SCAN_LIMIT));
}

function isPlainTextType(type: string): boolean {
  const lower = type.toLowerCase();
  return (
    lower === "public.text" ||
    lower.includes("plain-text") ||
    lower.includes("nsstring") ||
    lower.includes("utf8") ||
    lower.includes("utf16")
  );
}

function isImageType(type: string): boolean {
  return /image|png|jpeg|tiff/i.test(type);
}

const STRONG_FORMAT = /com\.microsoft|openxml|spreadsheetml|wordprocessingml|excalidraw|figma|pdf|opendocument/i;

const EXCALIDRAW_TYPES = new Set([
  "excalidraw",
  "excalidraw/clipboard",
  "excalidraw-api/clipboard",
  "application/vnd.excalidraw.clipboard+json",
]);

/** Whether a format type names a drawing scene. */
export function isExcalidrawType(type: string): boolean {
  return EXCALIDRAW_TYPES.has(type.toLowerCase());
}

type Snapshot = RichClipboardContent | null | undefined;

/** How much a rich snapshot says beyond its text: only a strong one makes rich content. */
export function richStrength(snapshot: Snapshot): "none" | "weak" | "strong" {
  if (!snapshot || snapshot.textEdited) return "none";
  let weak = false;
  for (const item of snapshot.items) {
    if (item.structure !== null && item.structure !== undefined) return "strong";
    if (holdsMarkupTag(item.html)) return "strong";
    for (const format of item.formats) {
      if (format.status === "unavailable") continue;
      if (isPlainTextType(format.type) || isImageType(format.type)) continue;
      if (STRONG_FORMAT.test(format.type)) return "strong";
      if (/rtf/i.test(format.type)) weak = true;
    }
  }
  return weak ? "weak" : "none";
}

/** The native format a snapshot is best shown as, or null. */
export function nativeFormatSubType(snapshot: Snapshot): string | null {
  if (!snapshot || snapshot.textEdited) return null;
  for (const item of snapshot.items) {
    const formats = item.formats.filter((format) => format.status !== "unavailable");
    const kind = item.structure?.kind;
    if (kind === "excalidraw" || formats.some((format) => isExcalidrawType(format.type))) return "excalidraw";
    if (kind === "table" && !item.html && (item.text ?? "").includes("\t")) return "tsv-table";
    for (const format of formats) {
      const type = format.type.toLowerCase();
      if (type.includes("figma")) return "figma";
      if (type.startsWith("com.microsoft.word")) return "office-word";
      if (type.startsWith("com.microsoft.excel")) return "office-excel";
      if ((type === "public.html" || type === "text/html") && holdsMarkupTag(item.html)) return "html";
    }
  }
  return null;
}

// White space, controls and the characters a bare address never holds.
const NOT_IN_LINK = /[\s\u0000-\u001f\u007f-\u009f<>"`\\^{}|]/;
const MAIL_PART = /^[^\s,;?@]+$/;

function isMailAddress(rest: string): boolean {
  const query = rest.indexOf("?");
  const address = query === -1 ? rest : rest.slice(0, query);
  if (query !== -1 && /\s/.test(rest.slice(query + 1))) return false;
  const parts = address.split("@");
  if (parts.length !== 2) return false;
  const [local, domain] = parts as [string, string];
  return MAIL_PART.test(local) && MAIL_PART.test(domain) && domain.includes(".");
}

/** Whether a text is one address and nothing else. */
export function isLinkText(text: string | null | undefined): boolean {
  const trimmed = (text ?? "").trim();
  if (trimmed === "" || trimmed.length > LINK_LIMIT || NOT_IN_LINK.test(trimmed)) return false;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return false;
  }
  const scheme = url.protocol.slice(0, -1);
  const rest = trimmed.slice(scheme.length + 1);
  switch (scheme) {
    case "http":
    case "https":
    case "ftp":
    case "ftps":
      return rest.startsWith("//") && url.hostname !== "";
    case "mailto":
      return isMailAddress(rest);
    case "tel":
    case "sms":
      return /^\+?\d[0-9A-Za-z().;=-]{2,}$/.test(rest);
    default:
      return false;
  }
}

const FENCED_BLOCK = /^```([A-Za-z0-9_#+.-]*)[ \t]*\r?\n([\s\S]*)\r?\n```$/;

function fencedBlock(text: string | null | undefined): RegExpExecArray | null {
  const match = FENCED_BLOCK.exec((text ?? "").trim());
  // A fence line inside the body closes the block early: that is two blocks.
  return !match || /(?:^|\n)```/.test(match[2]!) ? null : match;
}

/** The language of a text that is exactly one fenced block ("" without one), or null. */
export function fencedBlockLanguage(text: string | null | undefined): string | null {
  return fencedBlock(text)?.[1] ?? null;
}

/** The body of a text that is exactly one fenced block, without its fence lines, or null. */
export function fencedBlockBody(text: string | null | undefined): string | null {
  return fencedBlock(text)?.[2] ?? null;
}

function isJsonDocument(text: string): boolean {
  if (text.length > JSON_LIMIT) return false;
  const braces = text.startsWith("{") && text.endsWith("}");
  const brackets = text.startsWith("[") && text.endsWith("]");
  if (!braces && !brackets) return false;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return false;
  }
  const isObject = (v: unknown) => typeof v === "object" && v !== null && !Array.isArray(v);
  if (Array.isArray(value)) return value.length > 0 && value.every(isObject);
  return isObject(value) && Object.keys(value as object).length > 0;
}

function isMarkup(text: string): boolean {
  const opens = /^(?:<!doctype\s|<\?xml\s|<[a-z][a-z0-9:._-]*[\s/>])/i.test(text);
  return opens && (/<\/[a-z][a-z0-9:._-]*\s*>/i.test(text) || text.includes("/>"));
}

function hasPreviewImages(snapshot: Snapshot): boolean {
  return !!snapshot && snapshot.items.some((item) => item.images.length > 0);
}

const typed = (contentType: ContentType, subType: string | null = null): ItemType => ({ contentType, subType, confidence: 1 });

/** Decides an item's type; the first rule that matches wins. */
export function classifyItem(input: ItemTypeInput): ItemType {
  if ((input.fileCount ?? 0) > 0) return typed("files");
  if (richStrength(input.richContent) === "strong") return typed("rich_content", nativeFormatSubType(input.richContent));
  if (input.image || hasPreviewImages(input.richContent)) return typed("image");
  const text = input.text ?? "";
  if (isLinkText(text)) return typed("link");
  const language = fencedBlockLanguage(text);
  if (language !== null) return typed("code", language === "" ? null : language);
  const trimmed = text.trim();
  if (isJsonDocument(trimmed) || isMarkup(trimmed)) return typed("code");
  return { contentType: null, subType: null, confidence: 0 };
}
