// Byte sizes, file kinds and the thumbnail choice of the file list.
import { describe, expect, it } from "vitest";
import type { ItemFile } from "../../host/item-records";
import { fileKind, formatByteSize, thumbnailFile, totalByteLength } from "./files";

describe("formatByteSize", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [1, "1 B"],
    [12.4, "12 B"],
    [999, "999 B"],
    [1000, "1 KB"],
    [1049, "1 KB"],
    [1050, "1.1 KB"],
    [2500, "2.5 KB"],
    [9949, "9.9 KB"],
    [9950, "10 KB"],
    [10_400, "10 KB"],
    [123_456, "123 KB"],
    [999_499, "999 KB"],
    [999_999, "1 MB"],
    [1_500_000, "1.5 MB"],
    [2_000_000_000, "2 GB"],
    [999_999_999_999, "1 TB"],
    [3.2e12, "3.2 TB"],
    [5e15, "5000 TB"],
    [999_999e12, "999999 TB"],
  ])("%d bytes read %j", (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });
});

const file = (mimeType: string, byteLength = 10, name = "f"): ItemFile => ({ name, mimeType, byteLength, assetId: name });

describe("fileKind", () => {
  it.each([
    ["image/png", "image"],
    ["image/svg+xml", "image"],
    ["video/mp4", "video"],
    ["audio/ogg", "audio"],
    ["application/pdf", "pdf"],
    ["application/zip", "archive"],
    ["application/gzip", "archive"],
    ["application/x-gzip", "archive"],
    ["application/x-tar", "archive"],
    ["application/x-7z-compressed", "archive"],
    ["application/vnd.rar", "archive"],
    ["application/x-rar-compressed", "archive"],
    ["application/x-bzip2", "archive"],
    ["text/csv", "spreadsheet"],
    ["application/vnd.ms-excel", "spreadsheet"],
    ["application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "spreadsheet"],
    ["application/json", "code"],
    ["application/xml", "code"],
    ["application/javascript", "code"],
    ["application/typescript", "code"],
    ["application/x-sh", "code"],
    ["text/html", "code"],
    ["text/css", "code"],
    ["text/javascript", "code"],
    ["text/xml", "code"],
    ["text/plain", "text"],
    ["text/markdown", "text"],
    [" Text/HTML ; charset=utf-8", "code"],
    ["APPLICATION/PDF", "pdf"],
    ["application/octet-stream", "file"],
    ["", "file"],
  ])("%j is %s", (mimeType, kind) => {
    expect(fileKind(mimeType)).toBe(kind);
  });
});

describe("thumbnailFile", () => {
  it.each([
    ["a PNG", [file("image/png")], 0],
    ["each allowed type", ["image/jpeg", "image/gif", "image/webp", "image/avif", "image/bmp"].map((type) => file(type)), 0],
    ["a type with parameters", [file(" IMAGE/PNG; q=1")], 0],
    ["the first fitting file", [file("text/plain"), file("image/png", 0), file("image/png", 10_485_761), file("image/gif", 10_485_760)], 3],
    ["no SVG", [file("image/svg+xml")], null],
    ["no TIFF", [file("image/tiff")], null],
    ["nothing empty", [file("image/png", 0)], null],
    ["nothing larger than 10 MiB", [file("image/png", 10_485_761)], null],
  ])("%s", (_name, files, index) => {
    expect(thumbnailFile(files)).toBe(index === null ? null : files[index]);
  });
});

it("adds only finite, positive lengths", () => {
  expect(totalByteLength([file("a", 1000), file("b", -1), file("c", Number.NaN), file("d", 1500)])).toBe(2500);
});
