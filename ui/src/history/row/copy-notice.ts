// The notice after a copy in copy mode: which formats were kept and which
// were not, named by word (text, HTML, image, an application's data), as
// a success or warning toast, and the analytics event that goes with it.
//
// Pasteboard types keep their macOS names inside the program on every
// platform; the Linux program also passes targets it does not map under
// their own X11 names (legacy text targets, other image encodings). Those
// get the word of what they hold, not "other app data".
import type { ClipboardWriteResult } from "../../host/native";
import { PLAIN_TEXT_TYPES } from "../../items/replay/replay";
import { capitalised } from "./display";
import { rowText, type RowMessageKey } from "./messages";

export type FormatWord = "text" | "html" | "image" | "figma" | "word" | "excel" | "excalidraw" | "other";

const WORD_KEYS: Record<FormatWord, RowMessageKey> = {
  text: "copyNotice.formats.text",
  html: "copyNotice.formats.html",
  image: "copyNotice.formats.image",
  figma: "copyNotice.formats.figma",
  word: "copyNotice.formats.word",
  excel: "copyNotice.formats.excel",
  excalidraw: "copyNotice.formats.excalidraw",
  other: "copyNotice.formats.other",
};

const PLAIN_TEXT = new Set([...PLAIN_TEXT_TYPES].map((type) => type.toLowerCase()));
const IMAGE_TYPES = new Set(["public.png", "public.jpeg", "public.tiff", "com.compuserve.gif", "com.microsoft.bmp"]);

/** The word for one pasteboard type. */
export function formatWord(type: string): FormatWord {
  const lower = type.toLowerCase();
  if (PLAIN_TEXT.has(lower)) return "text";
  // Only the plain-text members of the "public.utf…" family: tab-separated
  // values ("public.utf8-tab-separated-values-text") are table data, and the
  // plain text of the copy went along anyway.
  if (lower.startsWith("public.utf") && lower.includes("plain-text")) return "text";
  if (lower === "text/plain" || lower.startsWith("text/plain;")) return "text";
  if (lower === "public.html" || lower === "text/html" || lower.startsWith("text/html;")) return "html";
  if (IMAGE_TYPES.has(lower) || lower.startsWith("image/")) return "image";
  if (lower.startsWith("com.figma.")) return "figma";
  if (lower.startsWith("com.microsoft.word")) return "word";
  if (lower.startsWith("com.microsoft.excel")) return "excel";
  if (lower.includes("excalidraw")) return "excalidraw";
  return "other";
}

/** Words that name what every copy can carry; the rest is an application's own data. */
const PORTABLE_WORDS: ReadonlySet<FormatWord> = new Set(["text", "html", "image"]);

function uniqueNames(words: readonly FormatWord[]): string[] {
  return [...new Set(words.map((word) => rowText(WORD_KEYS[word])))];
}

/** One name, or the names joined by ", " with "and" before the last. */
export function joinNames(names: readonly string[]): string {
  const unique = [...new Set(names)];
  if (unique.length <= 1) return unique[0] ?? "";
  return rowText("copyNotice.joinAnd", { head: unique.slice(0, -1).join(", "), last: unique[unique.length - 1]! });
}

/** The write result of a host that also says which formats it kept. */
export type CopyResult = ClipboardWriteResult & { keptFormats?: readonly string[] };

export interface CopyNoticeOptions {
  /** Whether the host can copy original formats. */
  canCopyOriginalFormats: boolean;
  /** The host's paste fallback note, when paste is limited. */
  pasteFallback?: string | null;
  hostKind: string;
}

export interface CopyNotice {
  kind: "success" | "warning";
  text: string;
  event: { name: "copy_full" | "copy_partial"; properties: Record<string, unknown> };
}

export function copyNotice(result: CopyResult | null | undefined, options: CopyNoticeOptions): CopyNotice {
  const host = options.hostKind;
  const withFallback = (text: string) => (options.pasteFallback ? `${text} ${options.pasteFallback}` : text);
  const missing = result?.missingTypes ?? [];
  if (!result || missing.length === 0) {
    return {
      kind: "success",
      text: withFallback(rowText(result ? "copyNotice.copiedToClipboard" : "toast.copied")),
      event: { name: "copy_full", properties: { host } },
    };
  }
  const missingWords = missing.map(formatWord);
  const kept = uniqueNames((result.keptFormats ?? []).map(formatWord));
  const sentences = [
    kept.length > 0 ? rowText("copyNotice.copiedKept", { names: joinNames(kept) }) : rowText("copyNotice.copiedToClipboardPeriod"),
  ];
  const portable = missingWords.filter((word) => PORTABLE_WORDS.has(word));
  const ownData = missingWords.filter((word) => !PORTABLE_WORDS.has(word));
  const notCopied = options.canCopyOriginalFormats ? missingWords : portable;
  if (!options.canCopyOriginalFormats && ownData.length > 0)
    sentences.push(rowText("copyNotice.desktopOnly", { names: capitalised(joinNames(uniqueNames(ownData))) }));
  if (notCopied.length > 0) sentences.push(rowText("copyNotice.notCopied", { names: capitalised(joinNames(uniqueNames(notCopied))) }));
  return {
    kind: "warning",
    text: sentences.join(" "),
    event: { name: "copy_partial", properties: { kept, missing: uniqueNames(missingWords), host } },
  };
}
