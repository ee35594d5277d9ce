// The replay decision table, the save plan, the file and text drags, and the
// same planned by the item actions and sent through the desktop host's
// clipboard port.
import { describe, expect, it } from "vitest";
import { recordingBridge } from "../../../test/recording-bridge";
import type { AssetCheck } from "../../host/contract";
import { createDesktopHost } from "../../host/desktop";
import { itemFixture } from "../../testing/fake-native";
import type { Item, RichClipboardContent } from "../../host/item-records";
import { actionsOver, htmlRichContent } from "../../testing/captures";
import { UNREADABLE_RICH_SHAPES } from "../../testing/rich-shapes";
import { planFileDrag, planReplay, planSave, replayText, textDragFormats, withMissingTypes } from "./replay";

function item(fields: Partial<Item> = {}): Item {
  return itemFixture("it1", Date.parse("2026-01-01T00:00:00.000Z"), { text: null, contentType: null, ...fields });
}

/** The copied snippet as a macOS copy kept it. */
function rich(fields: Partial<RichClipboardContent> = {}, entry: Partial<RichClipboardContent["items"][number]> = {}): RichClipboardContent {
  return htmlRichContent({ platform: "macos", ...fields }, entry);
}

/** An asset check that finds every asset but the named ones. */
const allBut =
  (...gone: string[]): AssetCheck =>
  async (_itemId, assetId) =>
    !gone.includes(assetId);

describe("the replay decision table", () => {
  const snapshot = rich();
  it.each([
    ["a screenshot item: original, with its image handle", item({ image: "asset:s1", contentType: "image" }), undefined, allBut(),
      { mode: "original", copiedContent: { text: null, image: "item:it1/s1", richContent: null, localAssets: {} }, missingTypes: [] }],
    ["a plain text item: text", item({ text: "hello" }), undefined, allBut(),
      { mode: "text", copiedContent: { text: "hello", image: null, richContent: null, localAssets: {} }, missingTypes: [] }],
    ["a web image: original, the address as it is", item({ image: "https://cdn.example.com/a.png" }), undefined, allBut(),
      { mode: "original", copiedContent: { text: null, image: "https://cdn.example.com/a.png", richContent: null, localAssets: {} }, missingTypes: [] }],
    ["a rich item: original with its files by their paths", item({ text: "hello", richContent: snapshot }), undefined, allBut(),
      { mode: "original", copiedContent: { text: "hello", image: null, richContent: snapshot, localAssets: { h1: "copies/it1/h1", t1: "copies/it1/t1" } }, missingTypes: [] }],
    ["a rich item whose text was edited: text", item({ text: "edited", richContent: rich({ textEdited: true }) }), undefined, allBut(),
      { mode: "text", copiedContent: { text: "edited", image: null, richContent: rich({ textEdited: true }), localAssets: { h1: "copies/it1/h1", t1: "copies/it1/t1" } }, missingTypes: [] }],
    ["the caller's mode wins", item({ text: "hello", richContent: snapshot }), "text" as const, allBut(),
      { mode: "text", copiedContent: { text: "hello", image: null, richContent: snapshot, localAssets: { h1: "copies/it1/h1", t1: "copies/it1/t1" } }, missingTypes: [] }],
    ["a missing native file: only the text, its type reported", item({ text: "hello", richContent: snapshot }), undefined, allBut("h1"),
      { mode: "text", copiedContent: { text: "hello", image: null, richContent: null, localAssets: {} }, missingTypes: ["public.html"] }],
    ["a missing plain-text file is never reported", item({ text: "hello", richContent: snapshot }), undefined, allBut("t1"),
      { mode: "original", copiedContent: { text: "hello", image: null, richContent: snapshot, localAssets: { h1: "copies/it1/h1" } }, missingTypes: [] }],
    ["an X11 text kept under its own name is never reported",
      item({ text: "hello", richContent: rich({ assets: [{ id: "t1", kind: "native", contentType: "STRING", byteLength: 5 }] }, { formats: [{ type: "STRING", status: "captured", assetId: "t1" }], html: null }) }),
      undefined, allBut("t1"),
      { mode: "original", copiedContent: { text: "hello", image: null, richContent: rich({ assets: [{ id: "t1", kind: "native", contentType: "STRING", byteLength: 5 }] }, { formats: [{ type: "STRING", status: "captured", assetId: "t1" }], html: null }), localAssets: {} }, missingTypes: [] }],
    ["a missing kept image with a text: the text, public.png reported", item({ text: "caption", image: "asset:s1" }), undefined, allBut("s1"),
      { mode: "text", copiedContent: { text: "caption", image: null, richContent: null, localAssets: {} }, missingTypes: ["public.png"] }],
    ["a rich item's image passes as stored", item({ text: "hello", image: "asset:s1", richContent: snapshot }), undefined, allBut("s1"),
      { mode: "original", copiedContent: { text: "hello", image: "asset:s1", richContent: snapshot, localAssets: { h1: "copies/it1/h1", t1: "copies/it1/t1" } }, missingTypes: [] }],
  ])("%s", async (_name, subject, mode, check, expected) => {
    expect(await planReplay(subject, mode, check)).toEqual(expected);
  });

  it("a type missing twice is reported once", async () => {
    const twice = rich({}, { formats: [{ type: "public.rtf", status: "captured", assetId: "h1" }, { type: "public.rtf", status: "captured", assetId: "t1" }] });
    expect((await planReplay(item({ text: "x", richContent: twice }), undefined, allBut("h1", "t1"))).missingTypes).toEqual(["public.rtf"]);
  });

  it.each([
    ["a missing file and no text", item({ richContent: rich({}, { text: null }) }), undefined, allBut("h1"), "Clipboard asset is not on this device"],
    ["a missing kept image and no text", item({ image: "asset:s1" }), undefined, allBut("s1"), "Clipboard asset is not on this device"],
    ["a snapshot without files and no text", item({ richContent: rich({ assets: [] }) }), undefined, allBut(), "Clipboard content is unavailable"],
    ["a rich item not yet stored", item({ text: "x", richContent: rich(), createdAt: "" }), undefined, allBut(), "Copy is still saving"],
    ["a rich item not yet stored, asked for original", item({ text: "x", richContent: rich({ textEdited: true }), createdAt: "" }), "original" as const, allBut(), "Copy is still saving"],
  ])("fails: %s", async (_name, subject, mode, check, message) => {
    await expect(planReplay(subject, mode, check)).rejects.toThrow(message);
  });

  it("a rich item not yet stored still replays as text", async () => {
    const plan = await planReplay(item({ text: "x", richContent: rich(), createdAt: "" }), "text", allBut());
    expect(plan.mode).toBe("text");
  });

  it("the native answer gains the missing types, without doubles", () => {
    expect(withMissingTypes({ missingTypes: ["public.rtf"], fidelity: "partial_formats" }, ["public.png", "public.rtf"])).toEqual({
      missingTypes: ["public.rtf", "public.png"],
      fidelity: "partial_formats",
    });
  });
});

describe("fences on replay", () => {
  it.each([
    ["a code item of one fenced block loses its fence lines", item({ text: "```ts\nconst a = 1;\n```", contentType: "code", subType: "ts" }), "const a = 1;"],
    ["a language with signs", item({ text: "  ```c++\nint a;\n```\n", contentType: "code" }), "int a;"],
    ["a text item keeps its backticks", item({ text: "```npm install```", contentType: "text" }), "```npm install```"],
    ["an untyped fenced text keeps them", item({ text: "```\nnpm install\n```", contentType: null }), "```\nnpm install\n```"],
    ["a code item of two blocks keeps them", item({ text: "```\na\n```\n```\nb\n```", contentType: "code" }), "```\na\n```\n```\nb\n```"],
    ["a code item that is JSON keeps its text", item({ text: '{"a": 1}', contentType: "code" }), '{"a": 1}'],
    ["a rich item keeps its stored text", item({ text: "```\nx\n```", contentType: "code", richContent: rich() }), "```\nx\n```"],
  ])("%s", (_name, subject, text) => {
    expect(replayText(subject)).toBe(text);
  });
});

describe("saving to a file", () => {
  const preview = rich({ assets: [{ id: "p1", kind: "preview", contentType: "image/png", byteLength: 3 }] }, { text: null, html: null, formats: [], images: ["p1"] });
  it.each([
    ["a text item", item({ text: "hello" }), allBut(), { copiedContent: { text: "hello", image: null, richContent: null, localAssets: {} }, kind: "text" }],
    ["a kept image", item({ image: "asset:s1" }), allBut(), { copiedContent: { text: null, image: "item:it1/s1", richContent: null, localAssets: {} }, kind: "image" }],
    ["a rich item with only a preview image", item({ richContent: preview }), allBut(), { copiedContent: { text: null, image: null, richContent: preview, localAssets: { p1: "copies/it1/p1" } }, kind: "image" }],
    ["a rich item with text and a preview image saves its text", item({ text: "t", richContent: preview }), allBut(), { copiedContent: { text: "t", image: null, richContent: preview, localAssets: { p1: "copies/it1/p1" } }, kind: "text" }],
  ])("%s", async (_name, subject, check, expected) => {
    expect(await planSave(subject, check)).toEqual(expected);
  });

  it.each([
    ["a missing kept image", item({ text: "caption", image: "asset:s1" }), allBut("s1")],
    ["a missing preview image", item({ richContent: preview }), allBut("p1")],
  ])("fails for %s", async (_name, subject, check) => {
    await expect(planSave(subject, check)).rejects.toThrow("Clipboard asset is not on this device");
  });
});

describe("drags", () => {
  const files = [
    { name: "a.txt", mimeType: "text/plain", byteLength: 1, assetId: "f1" },
    { name: "b.pdf", mimeType: null, byteLength: 2, assetId: "f2" },
  ];
  it("files go by their paths; a kept image goes as image.png", async () => {
    expect(await planFileDrag(item({ files }), allBut())).toEqual([
      { assetId: "f1", name: "a.txt", localPath: "copies/it1/f1" },
      { assetId: "f2", name: "b.pdf", localPath: "copies/it1/f2" },
    ]);
    expect(await planFileDrag(item({ image: "asset:s1" }), allBut())).toEqual([{ assetId: "s1", name: "image.png", localPath: "copies/it1/s1" }]);
  });

  it.each([
    ["nothing to drag", item({ text: "x", image: "https://cdn.example.com/a.png" }), allBut(), "This copy has no files to drag"],
    ["a file not here", item({ files }), allBut("f2"), "This file is not on this device"],
  ])("file drag fails: %s", async (_name, subject, check, message) => {
    await expect(planFileDrag(subject, check)).rejects.toThrow(message);
  });

  const mark = (html: string) => `[${html}]`;
  it.each([
    ["plain text", item({ text: "hello" }), { "text/plain": "hello" }],
    ["rich items: their HTML sanitised and joined, the stored text", item({ text: "both", richContent: rich({}, {}) }), { "text/html": "[<b>hello</b>]", "text/plain": "both" }],
    ["rich items without a stored text: their texts by blank lines",
      item({ richContent: { ...rich(), items: [rich().items[0]!, { ...rich().items[0]!, text: "again", html: "<i>again</i>" }] } }),
      { "text/html": "[<b>hello</b>]\n[<i>again</i>]", "text/plain": "hello\n\nagain" }],
    ["a web image: its address as text and link", item({ image: "https://cdn.example.com/a.png" }), { "text/plain": "https://cdn.example.com/a.png", "text/uri-list": "https://cdn.example.com/a.png" }],
  ])("text drag formats: %s", (_name, subject, formats) => {
    expect(textDragFormats(subject, mark)).toEqual(formats);
  });

  it("a text drag with no text fails", () => {
    expect(() => textDragFormats(item({ image: "asset:s1" }), mark)).toThrow("This item has no text to drag");
  });
});

describe("snapshots the interface cannot read", () => {
  const none = { image: null, richContent: null, localAssets: {} };
  describe.each(UNREADABLE_RICH_SHAPES)("%s", (_name, richContent) => {
    it("a paste or copy goes back as the text, or as the kept image", async () => {
      expect(await planReplay(item({ text: "kept", richContent }), undefined, allBut())).toEqual({
        mode: "text",
        copiedContent: { ...none, text: "kept" },
        missingTypes: [],
      });
      expect(await planReplay(item({ image: "asset:s1", richContent }), undefined, allBut())).toEqual({
        mode: "original",
        copiedContent: { ...none, text: null, image: "item:it1/s1" },
        missingTypes: [],
      });
    });

    it("a save writes the text and a drag offers it, with no HTML", async () => {
      expect(await planSave(item({ text: "kept", richContent }), allBut())).toEqual({ copiedContent: { ...none, text: "kept" }, kind: "text" });
      expect(textDragFormats(item({ text: "kept", richContent }), (html) => html)).toEqual({ "text/plain": "kept" });
    });
  });
});

describe("the desktop host's way back", () => {
  function desktop() {
    const recorder = recordingBridge();
    const host = createDesktopHost({ channel: recorder.channel, webAppBaseUrl: "https://app.example" });
    return { recorder, host };
  }

  it("a paste with a missing file sends the text alone and adds its type to the native answer", async () => {
    const { recorder, host } = desktop();
    host.attachAssets!(allBut("h1"));
    recorder.answer("select_clipboard_item", () => ({ missingTypes: [], fidelity: "plain" }));
    const result = await actionsOver(host.clipboard!, allBut("h1")).paste(item({ text: "hello", richContent: rich() }));
    expect(result).toEqual({ missingTypes: ["public.html"], fidelity: "plain" });
    expect(recorder.commands("select_clipboard_item")).toEqual([
      ["select_clipboard_item", { copiedContent: { text: "hello", image: null, richContent: null, localAssets: {} }, mode: "text" }],
    ]);
  });

  it("a paste with no mode decides it from the item; a fenced code item goes without fences", async () => {
    const { recorder, host } = desktop();
    host.attachAssets!(allBut());
    recorder.answer("recopy_clipboard_item", () => ({ missingTypes: [], fidelity: "plain" }));
    await actionsOver(host.clipboard!).copy(item({ text: "```sh\nnpm install\n```", contentType: "code" }));
    expect(recorder.commands("recopy_clipboard_item")[0]![1]).toEqual({
      copiedContent: { text: "npm install", image: null, richContent: null, localAssets: {} },
      mode: "text",
    });
  });

  it.each([
    ["a native text", "Another drag is running", "Another drag is running"],
    ["anything else", { code: 5 }, "Couldn't start the drag"],
  ])("a failed file drag reports %s", async (_name, rejection, message) => {
    const { recorder, host } = desktop();
    host.attachAssets!(allBut());
    recorder.fail("start_file_drag", rejection);
    await expect(actionsOver(host.clipboard!).dragFiles(item({ image: "asset:s1" }))).rejects.toThrow(message);
  });

  it("a text drag sends the sanitised HTML and the text; a native failure that is no text has the fallback", async () => {
    const { recorder, host } = desktop();
    await actionsOver(host.clipboard!).dragText(item({ text: "hi", richContent: rich({}, { html: '<b onclick="x()">hi</b><script>bad()</script>' }) }));
    expect(recorder.commands("start_text_drag")).toEqual([["start_text_drag", { formats: { "text/html": "<b>hi</b>", "text/plain": "hi" } }]]);
    recorder.fail("start_text_drag", null);
    await expect(actionsOver(host.clipboard!).dragText(item({ text: "hi" }))).rejects.toThrow("Couldn't start the text drag");
  });
});
