// The rich view's handler registry: its order and dependencies, each match
// rule, which view wins the walk, and which images follow it.
import { render } from "@testing-library/react";
import { createElement, Fragment } from "react";
import { describe, expect, it } from "vitest";
import type { RichClipboardContent } from "../../host/item-records";
import { FORMAT_HANDLERS, followingImages, isRenderable, renderItem, type RichItem } from "./registry";

const item = (fields: Partial<RichItem>): RichItem => ({ formats: [], text: null, html: null, images: [], structure: null, ...fields });
const types = (...names: string[]): RichClipboardContent["items"][number]["formats"] =>
  names.map((type) => ({ type, status: "captured", assetId: null }));
const handler = (id: string) => FORMAT_HANDLERS.find((entry) => entry.id === id)!;
const TABLE = { kind: "table" as const, tables: [{ rows: [["a", "b"]] }] };
const SCENE = { kind: "excalidraw" as const, elements: [{ type: "rectangle" }] };

describe("registry", () => {
  it("holds the handlers in their order, each after the one it depends on", () => {
    const ids = FORMAT_HANDLERS.map((entry) => entry.id);
    expect(ids).toEqual(["plain-text", "image", "html", "rtf", "tsv-table", "excalidraw", "office-word", "office-excel", "figma"]);
    for (const [index, entry] of FORMAT_HANDLERS.entries())
      if (entry.dependsOn) expect(ids.indexOf(entry.dependsOn)).toBeLessThan(index);
  });

  it.each([
    ["plain-text", item({ text: "x" }), true],
    ["plain-text", item({ text: "" }), false],
    ["image", item({ images: ["p1"] }), true],
    ["image", item({}), false],
    ["html", item({ html: "<p>x</p>" }), true],
    ["rtf", item({ formats: types("public.RTF") }), true],
    ["rtf", item({ formats: types("public.html") }), false],
    ["tsv-table", item({ text: "a\tb" }), true],
    ["tsv-table", item({ text: "a b" }), false],
    ["excalidraw", item({ formats: types("Excalidraw/Clipboard") }), true],
    ["excalidraw", item({ formats: types("excalidraw-api/clipboard") }), true],
    ["excalidraw", item({ formats: types("application/vnd.excalidraw.clipboard+json") }), true],
    ["excalidraw", item({ formats: types("excalidraw") }), true],
    ["excalidraw", item({ formats: types("my.excalidraw.scene") }), false],
    ["excalidraw", item({ text: '{"type" :  "excalidraw/clipboard", "elements": []}' }), true],
    ["excalidraw", item({ text: `${" ".repeat(500)}{"type": "excalidraw/clipboard"}` }), false],
    ["office-word", item({ formats: types("com.microsoft.Word.Doc") }), true],
    ["office-word", item({ formats: types("org.microsoft.word") }), false],
    ["office-excel", item({ formats: types("com.microsoft.excel.sheet") }), true],
    ["figma", item({ formats: types("application/x-FIGMA-clipboard") }), true],
  ])("%s matches %j: %s", (id, subject, expected) => {
    expect(handler(id).matches(subject)).toBe(expected);
  });
});

describe("the walk", () => {
  const urls = new Map<string, string | null>([["p1", "blob:p1"]]);
  const walk = (subject: RichItem, sanitizedHtml: string | null = subject.html ?? null) => renderItem({ item: subject, sanitizedHtml, urls });

  it.each([
    ["a drawing scene before the table, HTML and text", item({ text: "a\tb", structure: SCENE, formats: types("excalidraw") }), ".preview-scene"],
    ["a table before text", item({ text: "a\tb", structure: TABLE }), ".preview-tables"],
    ["HTML before a table", item({ text: "a\tb", html: "<p>x</p>", structure: TABLE }), ".preview-html"],
    ["HTML before a scene", item({ html: "<p>x</p>", structure: SCENE, formats: types("excalidraw") }), ".preview-html"],
    ["HTML before text", item({ text: "x", html: "<p>x</p>" }), ".preview-html"],
    ["text alone", item({ text: "x" }), ".preview-plain"],
    ["a tab without a table structure", item({ text: "a\tb" }), ".preview-plain"],
  ])("%s", (_name, subject, view) => {
    const { main } = walk(subject);
    const { container } = render(createElement(Fragment, null, main!.node));
    expect(container.firstElementChild!.matches(view)).toBe(true);
  });

  it("collects the captions in reverse registry order and never makes one the main view", () => {
    const { main, captions } = walk(item({ formats: types("com.microsoft.word.doc", "com.microsoft.excel.xls", "com.figma.x") }));
    expect(main).toBeNull();
    expect(captions.map((caption) => (caption.node as { props: { children: string } }).props.children)).toEqual([
      "Source: Figma clipboard content",
      "Source: Microsoft Excel selection",
      "Source: Microsoft Word selection",
    ]);
  });

  it.each([
    ["no main view: every image", item({ images: ["p1", "p2"] }), null, ["p1", "p2"]],
    ["a view that embeds them: none", item({ images: ["p1"] }), { node: null, embedsImages: true }, []],
    ["a view that consumed one: the rest", item({ images: ["p1", "p2"] }), { node: null, consumedAssetIds: ["p1"] }, ["p2"]],
    ["a view that consumed none: all", item({ images: ["p1"] }), { node: null }, ["p1"]],
  ])("images after %s", (_name, subject, main, expected) => {
    expect(followingImages(subject, main)).toEqual(expected);
  });

  it("counts an HTML image it could show as consumed", () => {
    const subject = item({ html: "x", images: ["p1", "p2"] });
    const { main } = walk(subject, '<img src="tessaron-asset:p1"><img src="tessaron-asset:p2">');
    expect(main!.consumedAssetIds).toEqual(["p1"]);
    expect(followingImages(subject, main)).toEqual(["p2"]);
  });
});

describe("isRenderable", () => {
  it.each([
    ["text", item({ text: "x" }), true],
    ["HTML", item({ html: "<p>x</p>" }), true],
    ["images", item({ images: ["p1"] }), true],
    ["a structure with a drawing type", item({ structure: SCENE, formats: types("excalidraw") }), true],
    ["a structure no handler matches", item({ structure: TABLE }), false],
    ["only a Word format", item({ formats: types("com.microsoft.word.doc") }), false],
    ["nothing", item({}), false],
  ])("%s: %s", (_name, subject, expected) => {
    expect(isRenderable(subject)).toBe(expected);
  });
});
