// The item-type rule over tables of texts and snapshots: each rule in its
// order, the link and fence grammars, snapshot strength and sub-types.
import { describe, expect, it } from "vitest";
import { classifyItem, fencedBlockLanguage, isLinkText, nativeFormatSubType, richStrength } from "./item-type";
import type { RichClipboardContent, RichFormat } from "../host/item-records";

type SnapshotItem = RichClipboardContent["items"][number];

function snapshot(items: Array<Partial<SnapshotItem>>, textEdited = false): RichClipboardContent {
  return {
    version: 1,
    platform: "portable",
    textEdited,
    assets: [],
    items: items.map((item) => ({ formats: [], text: null, html: null, images: [], structure: null, ...item })),
  };
}

const format = (type: string, status: RichFormat["status"] = "captured"): RichFormat => ({ type, status, assetId: "a1" });
const TABLE = { kind: "table" as const, tables: [{ rows: [["a", "b"]] }] };
const SCENE = { kind: "excalidraw" as const, elements: [] };

describe("classifyItem: first match wins", () => {
  it.each([
    ["files before everything", { fileCount: 2, text: "https://example.com", image: "asset:a" }, "files", null],
    ["a strong snapshot before an image", { richContent: snapshot([{ html: "<b>x</b>", images: ["p1"] }]), image: "asset:a" }, "rich_content", null],
    ["a weak snapshot does not make rich content", { richContent: snapshot([{ formats: [format("public.rtf")] }]), text: "plain" }, null, null],
    ["an image", { image: "asset:abc", text: "https://example.com" }, "image", null],
    ["a snapshot with preview images", { richContent: snapshot([{ formats: [format("public.rtf")], images: ["p1"] }]) }, "image", null],
    ["an edited snapshot with preview images", { richContent: snapshot([{ html: "<b>x</b>", images: ["p1"] }], true) }, "image", null],
    ["a link", { text: "  https://example.com/a?b=c  " }, "link", null],
    ["a fenced block with a language", { text: "```py\nprint(1)\n```" }, "code", "py"],
    ["a fenced block without a language", { text: "```\nx = 1\n```" }, "code", null],
    ["a JSON object", { text: '{"a": 1}' }, "code", null],
    ["a JSON array of objects", { text: ' [{"a": 1}, {}] ' }, "code", null],
    ["markup with a closing tag", { text: "<div>hello</div>" }, "code", null],
    ["self-closing markup", { text: '<img src="a.png"/>' }, "code", null],
    ["a doctype", { text: "<!DOCTYPE html><html></html>" }, "code", null],
    ["an XML declaration", { text: '<?xml version="1.0"?><a></a>' }, "code", null],
    ["plain words", { text: "just some words" }, null, null],
    ["nothing at all", {}, null, null],
  ])("%s", (_name, input, contentType, subType) => {
    const answer = classifyItem(input);
    expect(answer).toEqual({ contentType, subType, confidence: contentType ? 1 : 0 });
  });

  it.each([
    ["an empty object", "{}"],
    ["an empty array", "[]"],
    ["an array of numbers", "[1, 2, 3]"],
    ["a mixed array", '[{"a": 1}, 2]'],
    ["broken JSON", '{"a": }'],
    ["a JSON text", '"text"'],
    ["JSON over 65,536 characters", `{"a": "${"x".repeat(65_536)}"}`],
    ["an unclosed tag", "<div>hello"],
    ["a tag in the middle", "hello <b>x</b>"],
    ["a doctype without white space", "<!DOCTYPEhtml></html>"],
    ["a lone comparison", "<5 and >3"],
  ])("%s is no code", (_name, text) => {
    expect(classifyItem({ text }).contentType).toBeNull();
  });
});

describe("isLinkText", () => {
  it.each([
    ["https://example.com", true],
    ["http://localhost:8080/path", true],
    ["HTTPS://EXAMPLE.COM", true],
    ["ftp://files.example.com/a.zip", true],
    ["ftps://files.example.com/a.zip", true],
    ["mailto:someone@example.com", true],
    ["mailto:someone@example.com?subject=Hi", true],
    ["tel:+1-555-0100", true],
    ["sms:5550100", true],
    [`https://example.com/${"a".repeat(2028)}`, true],
    [`https://example.com/${"a".repeat(2029)}`, false],
    ["", false],
    ["example.com", false],
    ["https://example.com and more", false],
    ["https://exa\tmple.com", false],
    ["https://example.com/<x>", false],
    ['https://example.com/"x"', false],
    ["https://example.com/`x`", false],
    ["https://example.com/a\\b", false],
    ["https://example.com/^", false],
    ["https://example.com/{x}", false],
    ["https://example.com/a|b", false],
    ["https://example.com/\u0007", false],
    ["http:example.com", false],
    ["https://", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["data:text/plain,hi", false],
    ["mailto:someone", false],
    ["mailto:someone@localhost", false],
    ["mailto:a@b@example.com", false],
    ["mailto:a,b@example.com", false],
    ["mailto:a;b@example.com", false],
    ["mailto:someone@example.com?subject=two words", false],
    ["tel:12", false],
    ["tel:+", false],
    ["tel:abc123", false],
    ["sms:+1 555", false],
  ])("%j is a link: %s", (text, expected) => {
    expect(isLinkText(text)).toBe(expected);
  });
});

describe("fencedBlockLanguage", () => {
  it.each([
    ["```\ncode\n```", ""],
    ["```python\ncode\n```", "python"],
    ["```c++ \t\ncode\n```", "c++"],
    ["```objective-c\ncode\n```", "objective-c"],
    ["```c#\ncode\n```", "c#"],
    ["```my_lang.v2\ncode\n```", "my_lang.v2"],
    ["```\r\ncode\r\n```", ""],
    ["  \n```js\nline one\nline two\n```\n  ", "js"],
    ["```js\n\n```", "js"],
  ])("%j has the language %j", (text, language) => {
    expect(fencedBlockLanguage(text)).toBe(language);
  });

  it.each([
    ["no closing fence", "```js\ncode"],
    ["the closing fence on the code's line", "```js\ncode```"],
    ["text after the block", "```js\ncode\n```\nmore"],
    ["text before the block", "see\n```js\ncode\n```"],
    ["two blocks", "```js\na\n```\n\n```py\nb\n```"],
    ["a language with a space inside", "```java script\ncode\n```"],
    ["a language with a slash", "```a/b\ncode\n```"],
    ["one line", "```js code```"],
    ["an empty text", ""],
  ])("%s is no fenced block", (_name, text) => {
    expect(fencedBlockLanguage(text)).toBeNull();
  });
});

describe("richStrength", () => {
  it.each([
    ["no snapshot", null, "none"],
    ["an edited snapshot with a structure", snapshot([{ structure: TABLE }], true), "none"],
    ["a structure", snapshot([{ structure: TABLE }]), "strong"],
    ["HTML with a link", snapshot([{ html: '<a href="x">x</a>' }]), "strong"],
    ["HTML with a heading", snapshot([{ html: "<H2>x</H2>" }]), "strong"],
    ["HTML with a self-closing line", snapshot([{ html: "a<hr/>b" }]), "strong"],
    ["HTML of spans and paragraphs only", snapshot([{ html: "<p><span>x</span></p>" }]), "none"],
    ["a tag name that only begins like one", snapshot([{ html: "<abbr>x</abbr><bdi>y</bdi>" }]), "none"],
    ["a markup tag past 65,536 characters", snapshot([{ html: `<p>${"x".repeat(65_536)}</p><b>x</b>` }]), "none"],
    ["a Word format", snapshot([{ formats: [format("com.microsoft.word.doc")] }]), "strong"],
    ["an OpenXML format", snapshot([{ formats: [format("org.openxmlformats.wordprocessingml.document")] }]), "strong"],
    ["an OpenDocument format", snapshot([{ formats: [format("application/x-opendocument")] }]), "strong"],
    ["a PDF format", snapshot([{ formats: [format("com.adobe.pdf")] }]), "strong"],
    ["a drawing format", snapshot([{ formats: [format("excalidraw/clipboard")] }]), "strong"],
    ["a Figma format", snapshot([{ formats: [format("com.figma.clipboard")] }]), "strong"],
    ["an unavailable Word format", snapshot([{ formats: [format("com.microsoft.word.doc", "unavailable")] }]), "none"],
    ["a too-large Word format", snapshot([{ formats: [format("com.microsoft.word.doc", "too_large")] }]), "strong"],
    ["an image format naming PDF", snapshot([{ formats: [format("com.adobe.pdf.image")] }]), "none"],
    ["a plain-text format naming Word", snapshot([{ formats: [format("com.microsoft.word.utf16")] }]), "none"],
    ["RTF only", snapshot([{ formats: [format("public.rtf"), format("public.utf8-plain-text")] }]), "weak"],
    ["nothing but text", snapshot([{ formats: [format("public.utf8-plain-text")], text: "x" }]), "none"],
  ])("%s: %s", (_name, content, strength) => {
    expect(richStrength(content)).toBe(strength);
  });
});

describe("nativeFormatSubType", () => {
  it.each([
    ["an edited snapshot", snapshot([{ structure: SCENE }], true), null],
    ["a scene structure", snapshot([{ structure: SCENE, html: "<b>x</b>" }]), "excalidraw"],
    ["an available drawing type", snapshot([{ formats: [format("application/vnd.excalidraw.clipboard+json")] }]), "excalidraw"],
    ["an unavailable drawing type", snapshot([{ formats: [format("excalidraw", "unavailable")] }]), null],
    ["a table without HTML and with a tab", snapshot([{ structure: TABLE, text: "a\tb" }]), "tsv-table"],
    ["a table with HTML", snapshot([{ structure: TABLE, text: "a\tb", html: "<p>x</p>" }]), null],
    ["a table without a tab", snapshot([{ structure: TABLE, text: "a b" }]), null],
    ["Figma", snapshot([{ formats: [format("com.figma.clipboard")] }]), "figma"],
    ["Word", snapshot([{ formats: [format("COM.MICROSOFT.WORD.DOC")] }]), "office-word"],
    ["Excel", snapshot([{ formats: [format("com.microsoft.excel.xls")] }]), "office-excel"],
    ["HTML holding a markup tag", snapshot([{ formats: [format("public.html")], html: "<ul><li>x</li></ul>" }]), "html"],
    ["text/html holding a markup tag", snapshot([{ formats: [format("text/html")], html: "<b>x</b>" }]), "html"],
    ["HTML of paragraphs only", snapshot([{ formats: [format("public.html")], html: "<p>x</p>" }]), null],
    ["formats in their order", snapshot([{ formats: [format("com.microsoft.excel.xls"), format("com.figma.x")] }]), "office-excel"],
    ["the first item that answers", snapshot([{ formats: [format("public.utf8-plain-text")] }, { formats: [format("com.figma.x")] }]), "figma"],
    ["a structure before formats", snapshot([{ structure: SCENE, formats: [format("com.figma.x")] }]), "excalidraw"],
  ])("%s: %s", (_name, content, subType) => {
    expect(nativeFormatSubType(content)).toBe(subType);
  });

  it("is the sub-type of rich content", () => {
    const content = snapshot([{ formats: [format("com.microsoft.word.doc")], html: "<p>x</p>" }]);
    expect(classifyItem({ richContent: content })).toEqual({ contentType: "rich_content", subType: "office-word", confidence: 1 });
  });
});
