// The copy notice: the words for pasteboard types (the macOS names the
// program keeps on every platform and the X11 names the Linux program
// passes through), and the sentences of a copy with missing formats.
import { describe, expect, it } from "vitest";
import { copyNotice, formatWord, joinNames, type CopyResult } from "./copy-notice";

describe("format words", () => {
  it.each([
    // The plain-text family, whatever the case of the name.
    ["public.utf8-plain-text", "text"],
    ["public.utf16-external-plain-text", "text"],
    ["NSStringPboardType", "text"],
    ["nsstringpboardtype", "text"],
    ["public.text", "text"],
    ["public.html", "html"],
    ["public.png", "image"],
    ["com.figma.clipboard", "figma"],
    ["com.microsoft.word.doc", "word"],
    ["com.microsoft.Excel.sheet", "excel"],
    ["com.excalidraw.scene", "excalidraw"],
    ["public.rtf", "other"],
    ["com.apple.flat-rtfd", "other"],
    // What the Linux program maps X11 targets to, or passes under their own names.
    ["public.utf8-tab-separated-values-text", "other"],
    ["public.jpeg", "image"],
    ["public.tiff", "image"],
    ["com.compuserve.gif", "image"],
    ["com.microsoft.bmp", "image"],
    ["image/webp", "image"],
    ["image/svg+xml", "image"],
    ["STRING", "text"],
    ["COMPOUND_TEXT", "text"],
    ["text/plain", "text"],
    ["text/plain;charset=utf-16", "text"],
    ["text/html;charset=utf-8", "html"],
    ["application/vnd.excalidraw+json", "excalidraw"],
    ["public.file-url", "other"],
    ["org.nspasteboard.ConcealedType", "other"],
    ["chromium/x-web-custom-data", "other"],
    ["application/x-openoffice-embed-source-xml", "other"],
  ])("%s is %s", (type, word) => {
    expect(formatWord(type)).toBe(word);
  });
});

describe("name lists", () => {
  it.each([
    [[], ""],
    [["text"], "text"],
    [["text", "text"], "text"],
    [["HTML", "image"], "HTML and image"],
    [["HTML", "image", "HTML", "Figma data"], "HTML, image and Figma data"],
  ])("%j reads %j", (names, text) => {
    expect(joinNames(names)).toBe(text);
  });
});

const desktop = { canCopyOriginalFormats: true, hostKind: "desktop" };
const web = { canCopyOriginalFormats: false, hostKind: "web" };
const result = (missingTypes: string[], keptFormats?: string[]): CopyResult => ({
  missingTypes,
  fidelity: missingTypes.length > 0 ? "partial_formats" : "original_formats",
  ...(keptFormats ? { keptFormats } : {}),
});

describe("copy notice", () => {
  it.each<[string, CopyResult | null, typeof desktop & { pasteFallback?: string }, string, string]>([
    ["nothing missing", result([]), desktop, "success", "Copied to clipboard"],
    ["no write result", null, desktop, "success", "Copied to clipboard"],
    ["with the host's paste fallback", result([]), { ...desktop, pasteFallback: "Copy the item and paste it with Ctrl+V." }, "success", "Copied to clipboard Copy the item and paste it with Ctrl+V."],
    ["HTML missing", result(["public.html"]), desktop, "warning", "Copied to clipboard. HTML could not be copied."],
    ["the plain-text types named once", result(["public.utf8-plain-text", "NSStringPboardType", "public.utf16-plain-text"]), desktop, "warning", "Copied to clipboard. Text could not be copied."],
    ["several words on the desktop", result(["public.html", "public.png", "com.figma.x", "com.figma.y"]), desktop, "warning", "Copied to clipboard. HTML, image and Figma data could not be copied."],
    ["the desktop-only split on the web", result(["public.html", "com.figma.x", "public.png", "com.microsoft.word.doc"]), web, "warning", "Copied to clipboard. Figma data and Word data can only be copied in the desktop app. HTML and image could not be copied."],
    ["only an application's data on the web", result(["com.microsoft.excel.sheet"]), web, "warning", "Copied to clipboard. Excel data can only be copied in the desktop app."],
    ["kept formats named", result(["com.microsoft.word.doc"], ["public.utf8-plain-text", "public.html", "NSStringPboardType"]), desktop, "warning", "Copied text and HTML. Word data could not be copied."],
    ["an empty kept list", result(["public.png"], []), desktop, "warning", "Copied to clipboard. Image could not be copied."],
    ["a Linux table and a JPEG", result(["public.utf8-tab-separated-values-text", "public.jpeg"]), desktop, "warning", "Copied to clipboard. Other app data and image could not be copied."],
  ])("%s", (_name, answer, options, kind, text) => {
    const notice = copyNotice(answer, options);
    expect(notice.kind).toBe(kind);
    expect(notice.text).toBe(text);
  });

  it("reports a full copy and a partial one with the names once each", () => {
    expect(copyNotice(result([]), desktop).event).toEqual({ name: "copy_full", properties: { host: "desktop" } });
    expect(copyNotice(result(["public.html", "public.html", "com.figma.x"], ["public.utf8-plain-text"]), desktop).event).toEqual({
      name: "copy_partial",
      properties: { kept: ["text"], missing: ["HTML", "Figma data"], host: "desktop" },
    });
  });
});
