// The row's date label and accessible name, over local times around a fixed
// "now", and the display text they are read from.
import { describe, expect, it } from "vitest";
import { itemFixture } from "../../testing/fake-native";
import { UNREADABLE_RICH_SHAPES } from "../../testing/rich-shapes";
import type { Item, RichClipboardContent } from "../../host/item-records";
import { dateLabel, displayText, drawnOnOneLine, formatsUnavailable, hasImage, labelText, ONE_LINE_CHARACTERS, previewInput, rowLabel } from "./display";

const NOW = new Date(2026, 2, 15, 12, 0);
const at = (...parts: [number, number, number, number, number]) => new Date(...parts).toISOString();

describe("date label", () => {
  it.each([
    ["today", at(2026, 2, 15, 15, 5), "Today, 3:05 PM"],
    ["today just after midnight", at(2026, 2, 15, 0, 0), "Today, 12:00 AM"],
    ["yesterday", at(2026, 2, 14, 9, 30), "Yesterday, 9:30 AM"],
    ["yesterday's last minute", at(2026, 2, 14, 23, 59), "Yesterday, 11:59 PM"],
    ["two days ago", at(2026, 2, 13, 23, 59), "Mar 13, 11:59 PM"],
    ["earlier this year", at(2026, 0, 4, 8, 7), "Jan 4, 8:07 AM"],
    ["a later day (a clock ahead)", at(2026, 2, 16, 10, 0), "Mar 16, 10:00 AM"],
    ["another year", at(2025, 11, 31, 23, 59), "Dec 31, 2025, 11:59 PM"],
    ["an invalid time", "not a time", ""],
    ["no time", "", ""],
  ])("%s", (_name, iso, label) => {
    expect(dateLabel(iso, NOW)).toBe(label);
  });

  it("uses plain spaces whatever the engine's time format puts there", () => {
    expect(dateLabel(at(2026, 2, 15, 15, 5), NOW)).not.toMatch(/[\u202f\u00a0]/);
  });
});

function snapshot(texts: Array<string | null>, textEdited = false): RichClipboardContent {
  return {
    version: 1,
    platform: "portable",
    textEdited,
    assets: [],
    items: texts.map((text) => ({ formats: [], text, html: null, images: [], structure: null })),
  };
}

const item = (fields: Partial<Item>) => itemFixture("row1", Date.parse(at(2026, 2, 15, 15, 5)), fields);

describe("display text", () => {
  it.each([
    ["the stored text", { text: "stored", richContent: snapshot(["captured"]) }, "stored"],
    ["an edit that emptied the text", { text: "", richContent: snapshot(["captured"], true) }, ""],
    ["the snapshot's texts without a stored text", { text: null, richContent: snapshot(["one", "", null, "two"]) }, "one\n\ntwo"],
    ["nothing at all", { text: null, richContent: snapshot([null]) }, null],
  ] as const)("%s", (_name, fields, expected) => {
    expect(displayText(item(fields as Partial<Item>))).toBe(expected);
  });
});

describe.each(UNREADABLE_RICH_SHAPES)("rich content of %s", (_name, richContent) => {
  it("is drawn from the stored text and image alone", () => {
    const kept = item({ text: "kept", image: null, richContent });
    expect([displayText(kept), hasImage(kept), formatsUnavailable(kept)]).toEqual(["kept", false, false]);
    expect(previewInput(kept)).toMatchObject({ text: "kept", richContent: null, heldUnread: true });
    expect(rowLabel(item({ text: null, image: null, richContent }), { selectMode: null, activatable: false, now: NOW })).toBe("Item, Today, 3:05 PM");
  });
});

describe("accessible name", () => {
  const eighty = "first line\n\n  second\tline " + "x".repeat(80);
  const image = { text: null, image: "asset:a1" };
  it.each([
    ["a long text on several lines", { text: eighty }, null, false, `${labelText(eighty).slice(0, 60)}…`],
    ["runs of white space", { text: "  a\n\n b\t c  " }, null, false, "a b c"],
    ["exactly 60 characters", { text: "y".repeat(60) }, null, false, "y".repeat(60)],
    ["a cut that keeps a character whole", { text: "z".repeat(59) + "😀😀" }, null, false, `${"z".repeat(59)}😀…`],
    ["paste mode", { text: "hello" }, "paste", true, "hello. Press Enter or Space to paste"],
    ["copy mode", { text: "hello" }, "copy", true, "hello. Press Enter or Space to copy"],
    ["a row that cannot be picked now", { text: "hello" }, "paste", false, "hello"],
    ["a derived item without text", { text: null, derivationKind: "image_description" }, null, false, "Image description item, Today, 3:05 PM"],
    ["text read from an image, without text", { text: null, derivationKind: "ocr_extracted", image: "asset:a1" }, null, false, "Text from image item, Today, 3:05 PM"],
    ["an image", image, "copy", true, "Image item, Today, 3:05 PM. Press Enter or Space to copy"],
    ["a snapshot preview image", { text: null, richContent: { ...snapshot([null]), items: [{ formats: [], text: null, html: null, images: ["p1"], structure: null }] } }, null, false, "Image item, Today, 3:05 PM"],
    ["only white space", { text: " \n " }, null, false, "Item, Today, 3:05 PM"],
    ["an invalid time", { text: null, createdAt: "soon" }, null, false, "Item, "],
  ] as const)("%s", (_name, fields, selectMode, activatable, label) => {
    expect(rowLabel(item(fields as Partial<Item>), { selectMode, activatable, now: NOW })).toBe(label);
  });
});

describe("drawn on one line", () => {
  it.each([
    ["a plain line", { text: "Buy oat milk", contentType: "text" }, true],
    ["a line with no type (markdown)", { text: "some **bold** words", contentType: null }, true],
    ["a line of markdown", { text: "# A heading", contentType: "text", subType: "markdown" }, true],
    ["code in no known language", { text: '{"kept": true}', contentType: "code", subType: null }, true],
    ["the longest line", { text: "x".repeat(ONE_LINE_CHARACTERS), contentType: "text" }, true],
    ["a paragraph on one line", { text: "x".repeat(ONE_LINE_CHARACTERS + 1), contentType: "text" }, false],
    ["two lines", { text: "first\nsecond", contentType: "text" }, false],
    ["a trailing line break", { text: "first\n", contentType: "text" }, false],
    ["a carriage return", { text: "first\rsecond", contentType: "text" }, false],
    ["only white space", { text: "   ", contentType: "text" }, false],
    ["no text", { text: null, contentType: "text" }, false],
    ["a link, whose preview may bring a picture", { text: "https://example.com/a", contentType: "link" }, false],
    ["highlighted code", { text: "const a = 1;", contentType: "code", subType: "js" }, false],
    ["a formula", { text: "x^2 + y^2 = z^2", contentType: "text", subType: "math" }, false],
    ["an image with a caption", { text: "caption", contentType: "image", image: "asset:a1" }, false],
    ["files", { text: "report.pdf", contentType: "files", files: [{ name: "report.pdf", mimeType: "application/pdf", byteLength: 1, assetId: "f1" }] }, false],
    ["a copy of plain text, its snapshot one item of text", { text: "copied", contentType: "text", richContent: snapshot(["copied"]) }, true],
    ["a snapshot whose text was edited to one line", { text: "edited", contentType: "text", richContent: snapshot(["first\nsecond"], true) }, true],
    ["a snapshot of one line, the stored text of two", { text: "first\nsecond", contentType: "text", richContent: snapshot(["first"]) }, true],
    ["a snapshot whose item has two lines", { text: "first", contentType: "text", richContent: snapshot(["first\nsecond"]) }, false],
    ["a snapshot of two items", { text: "first", contentType: "text", richContent: snapshot(["first", "second"]) }, false],
    ["a snapshot with a page", { text: "page", contentType: "text", richContent: { ...snapshot(["page"]), items: [{ formats: [], text: "page", html: "<b>page</b>", images: [], structure: null }] } }, false],
    ["a snapshot with a picture", { text: "shot", contentType: "text", richContent: { ...snapshot(["shot"]), items: [{ formats: [], text: "shot", html: null, images: ["p1"], structure: null }] } }, false],
    ["rich content", { text: "rich", contentType: "rich_content", richContent: snapshot(["rich"]) }, false],
    ["a description", { text: "described", contentType: "text", description: "a picture of a cat" }, false],
    ["OCR text", { text: "read", contentType: "text", ocr: [{ id: "o1", ocrText: "read" }] }, false],
  ] as const)("%s: %s", (_name, fields, oneLine) => {
    expect(drawnOnOneLine(item(fields as Partial<Item>))).toBe(oneLine);
  });
});
