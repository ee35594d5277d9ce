// The asset-image rewrite of sanitised HTML.
import { describe, expect, it } from "vitest";
import { inlineAssetImages } from "./html-images";

const NOTICE = "Image preview unavailable";
const MISSING = `<span class="preview-html-missing">${NOTICE}</span>`;

describe("inlineAssetImages", () => {
  const urls = new Map<string, string | null>([
    ["p1", "blob:https://x/1"],
    ["p2", null],
    ["p3", 'blob:a&b"<c'],
  ]);
  it.each([
    ["an image of the item", '<p><img src="tessaron-asset:p1" alt="a"></p>', ["p1"], '<p><img src="blob:https://x/1" alt="a"></p>', ["p1"]],
    ["single quotes", "<img alt='a' src='tessaron-asset:p1'>", ["p1"], `<img alt='a' src="blob:https://x/1">`, ["p1"]],
    ["an asset the item does not list", '<img src="tessaron-asset:p1">', [], MISSING, []],
    ["an asset whose URL did not resolve", '<img src="tessaron-asset:p2">', ["p2"], MISSING, []],
    ["an asset not yet resolved", '<img src="tessaron-asset:p9">', ["p9"], MISSING, []],
    ["a URL with markup characters", '<img src="tessaron-asset:p3">', ["p3"], '<img src="blob:a&amp;b&quot;&lt;c">', ["p3"]],
    ["an image without an asset", '<img alt="x">', ["p1"], '<img alt="x">', []],
    ["the same asset twice", '<img src="tessaron-asset:p1"><img src="tessaron-asset:p1">', ["p1"], '<img src="blob:https://x/1"><img src="blob:https://x/1">', ["p1"]],
  ])("%s", (_name, html, images, expected, consumed) => {
    expect(inlineAssetImages(html, images, urls, NOTICE)).toEqual({ html: expected, consumed });
  });

  it("escapes the notice text", () => {
    expect(inlineAssetImages('<img src="tessaron-asset:x">', [], urls, "<b>&</b>").html).toBe(
      '<span class="preview-html-missing">&lt;b&gt;&amp;&lt;/b&gt;</span>',
    );
  });
});
