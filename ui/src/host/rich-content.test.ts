// The one reader of the rich snapshot: what it takes as a version-1
// snapshot (the value itself, unknown keys and all) and what it reads as
// none, shape by shape.
import { describe, expect, it } from "vitest";
import { htmlRichContent } from "../testing/captures";
import { UNREADABLE_RICH_SHAPES } from "../testing/rich-shapes";
import { readRichContent } from "./rich-content";

const valid = htmlRichContent();
const entry = valid.items[0]!;
const withItem = (fields: Record<string, unknown>) => ({ ...valid, items: [{ ...entry, ...fields }] });
const withAsset = (fields: Record<string, unknown>) => ({ ...valid, assets: [{ ...valid.assets[0]!, ...fields }] });

describe("readRichContent", () => {
  it.each<readonly [string, unknown]>([
    ["a captured HTML snapshot", valid],
    ["a portable snapshot without items or assets", { version: 1, platform: "portable", items: [], assets: [], textEdited: false }],
    ["the version written as 1.0", JSON.parse('{"version":1.0,"platform":"macos","items":[],"assets":[],"textEdited":true}')],
    ["keys it does not know", { ...withItem({ colour: "red" }), origin: "elsewhere" }],
    ["an item without text, HTML and structure", { ...valid, items: [{ formats: entry.formats, images: [] }] }],
    ["a format without an asset id", withItem({ formats: [{ type: "public.rtf", status: "unavailable" }] })],
    ["a table structure", withItem({ structure: { kind: "table", tables: [{ rows: [["a", "b"], ["c"]] }] } })],
    ["a scene of any elements", withItem({ structure: { kind: "excalidraw", elements: [1, "x", { type: "rectangle" }] } })],
  ])("reads %s as the value itself", (_name, value) => {
    expect(readRichContent(value)).toBe(value);
  });

  it.each<readonly [string, unknown]>([
    ...UNREADABLE_RICH_SHAPES,
    ["null", null],
    ["a text", "rich"],
    ["true", true],
    ["an array", [valid]],
    ["the version as a text", { ...valid, version: "1" }],
    ["another platform", { ...valid, platform: "windows" }],
    ["no platform", { ...valid, platform: undefined }],
    ["no flag of an edit", { ...valid, textEdited: undefined }],
    ["no assets", { ...valid, assets: undefined }],
    ["items of another kind", { ...valid, items: [5] }],
    ["formats that are no list", withItem({ formats: "public.html" })],
    ["a format of an unknown status", withItem({ formats: [{ type: "public.html", status: "lost" }] })],
    ["a format without a type", withItem({ formats: [{ status: "unavailable" }] })],
    ["an asset id that is a number", withItem({ formats: [{ type: "public.html", status: "captured", assetId: 7 }] })],
    ["an image id that is a number", withItem({ images: [1] })],
    ["text that is no text", withItem({ text: 5 })],
    ["a structure of an unknown kind", withItem({ structure: { kind: "diagram", nodes: [] } })],
    ["a table without its tables", withItem({ structure: { kind: "table" } })],
    ["a table cell that is a number", withItem({ structure: { kind: "table", tables: [{ rows: [[1]] }] } })],
    ["an asset of an unknown kind", withAsset({ kind: "thumbnail" })],
    ["a negative byte length", withAsset({ byteLength: -1 })],
    ["a fractional byte length", withAsset({ byteLength: 1.5 })],
  ])("reads %s as none", (_name, value) => {
    expect(readRichContent(value)).toBeNull();
  });
});
