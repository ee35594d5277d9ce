// What the file list shows of an item's files: sizes in decimal units, the
// kind of each file by its media type, and which file gets a thumbnail.
import type { ItemFile } from "../../host/item-records";

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/** A byte count as a number and a unit, rounded to at most one decimal below 10. */
export function formatByteSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  if (bytes < 1000) return `${Math.round(bytes)} B`;
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < UNITS.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const shown = value < 10 ? Math.round(value * 10) / 10 : Math.round(value);
  if (shown >= 1000 && unit < UNITS.length - 1) return `1 ${UNITS[unit + 1]}`;
  return `${shown} ${UNITS[unit]}`;
}

/** The sum of the files' byte lengths; only finite, positive lengths count. */
export function totalByteLength(files: readonly ItemFile[]): number {
  return files.reduce((sum, file) => (Number.isFinite(file.byteLength) && file.byteLength > 0 ? sum + file.byteLength : sum), 0);
}

export type FileKind = "image" | "video" | "audio" | "pdf" | "archive" | "spreadsheet" | "code" | "text" | "file";

/** A media type without its parameters, trimmed and in lower case. */
export function essence(mimeType: string | null | undefined): string {
  return (mimeType ?? "").split(";")[0]!.trim().toLowerCase();
}

const ARCHIVES = new Set([
  "application/zip",
  "application/gzip",
  "application/x-gzip",
  "application/x-tar",
  "application/x-7z-compressed",
  "application/vnd.rar",
  "application/x-rar-compressed",
  "application/x-bzip2",
]);
const SPREADSHEETS = new Set([
  "text/csv",
  "application/vnd.ms-excel",
  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
]);
const CODE = new Set([
  "application/json",
  "application/xml",
  "application/javascript",
  "application/typescript",
  "application/x-sh",
  "text/html",
  "text/css",
  "text/javascript",
  "text/xml",
]);

export function fileKind(mimeType: string | null | undefined): FileKind {
  const type = essence(mimeType);
  if (type.startsWith("image/")) return "image";
  if (type.startsWith("video/")) return "video";
  if (type.startsWith("audio/")) return "audio";
  if (type === "application/pdf") return "pdf";
  if (ARCHIVES.has(type)) return "archive";
  if (SPREADSHEETS.has(type)) return "spreadsheet";
  if (CODE.has(type)) return "code";
  if (type.startsWith("text/")) return "text";
  return "file";
}

const THUMBNAIL_TYPES = new Set(["image/png", "image/jpeg", "image/gif", "image/webp", "image/avif", "image/bmp"]);
/** Larger images get no thumbnail. */
export const THUMBNAIL_LIMIT = 10_485_760;

/** The first file that can show as a thumbnail, or null. */
export function thumbnailFile(files: readonly ItemFile[]): ItemFile | null {
  return (
    files.find(
      (file) =>
        THUMBNAIL_TYPES.has(essence(file.mimeType)) && file.byteLength > 0 && file.byteLength <= THUMBNAIL_LIMIT,
    ) ?? null
  );
}

/** How many files the list names before "+N more". */
export const LISTED_FILES = 8;
