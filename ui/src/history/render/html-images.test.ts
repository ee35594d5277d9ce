// The asset-image rewrite of sanitised HTML.
import { describe, expect, it } from "vitest";
import { inlineAssetImages } from "./html-images";
import { sanitizeHtml } from "../../items/content/sanitize";

const NOTICE = "Image preview unavailable";
const MISSING = `<span class="preview-html-missing">${NOTICE}</span>`;

function parsed(html: string) {
  const template = document.createElement("template");
  template.innerHTML = html;
  return template.content;
}

describe("inlineAssetImages", () => {
  const urls = new Map<string, string | null>([
    ["p1", "blob:https://x/1"],
    ["p2", null],
  ]);
  it.each([
    ["an image of the item", '<p><img src="tessaron-asset:p1" alt="a"></p>', ["p1"], '<p><img src="blob:https://x/1" alt="a"></p>', ["p1"]],
    ["single quotes", "<img alt='a' src='tessaron-asset:p1'>", ["p1"], '<img alt="a" src="blob:https://x/1">', ["p1"]],
    ["an asset the item does not list", '<img src="tessaron-asset:p1">', [], MISSING, []],
    ["an asset whose URL did not resolve", '<img src="tessaron-asset:p2">', ["p2"], MISSING, []],
    ["an asset not yet resolved", '<img src="tessaron-asset:p9">', ["p9"], MISSING, []],
    ["an image left without an address", '<p>a<img alt="x">b</p>', ["p1"], "<p>ab</p>", []],
    ["an image with an empty address", '<img src="" alt="x"><img src="tessaron-asset:p1">', ["p1"], '<img src="blob:https://x/1">', ["p1"]],
    ["an asset named only in text", "<p>tessaron-asset:p1</p>", ["p1"], "<p>tessaron-asset:p1</p>", []],
    ["the same asset twice", '<img src="tessaron-asset:p1"><img src="tessaron-asset:p1">', ["p1"], '<img src="blob:https://x/1"><img src="blob:https://x/1">', ["p1"]],
  ])("%s", (_name, html, images, expected, consumed) => {
    expect(inlineAssetImages(html, images, urls, NOTICE)).toEqual({ html: expected, consumed, blank: false });
  });

  it.each([
    ["a browser's copied image: its web address gone, its alt left", '<img alt="A red test card">', true],
    ["two such images and white space", ' <img alt="a">\n<img alt="b"> ', true],
    ["such an image beside text", '<p>Caption <img alt="a"></p>', false],
    ["such an image beside an image of the item", '<img alt="a"><img src="tessaron-asset:p1">', false],
    ["such an image beside a missing asset", '<img alt="a"><img src="tessaron-asset:p2">', false],
  ])("answers whether anything is left to draw: %s", (_name, html, blank) => {
    expect(inlineAssetImages(html, ["p1", "p2"], urls, NOTICE).blank).toBe(blank);
  });

  it("escapes markup characters of a URL and of the notice", () => {
    const url = 'blob:a&b"<c';
    const html = inlineAssetImages('<img src="tessaron-asset:p3"><img src="tessaron-asset:p4">', ["p3"], new Map([["p3", url]]), "<b>&</b>").html;
    const content = parsed(html);
    expect(content.querySelector("img")!.getAttribute("src")).toBe(url);
    expect(content.querySelector("span")!.textContent).toBe("<b>&</b>");
    expect(content.querySelectorAll("b, img[alt]")).toHaveLength(0);
  });

  it.each([
    ["double quotes around single", `<img alt="a src='tessaron-asset:p1' src=x onerror=alert(1)//">`],
    ["single quotes around double", `<img alt='a src="tessaron-asset:p1" src=x onerror=alert(1)//'>`],
    ["a title-like text", `<p><img alt="<img src='tessaron-asset:p1' onerror=alert(1)>"></p>`],
  ])("never makes attributes of an attribute's text: %s", (_name, html) => {
    const inlined = inlineAssetImages(sanitizeHtml(html), ["p1"], urls, NOTICE);
    // The image keeps no address, so it goes whole; nothing of its text became markup.
    expect(parsed(inlined.html).querySelectorAll("img, [onerror], [src]")).toHaveLength(0);
    expect(inlined.consumed).toEqual([]);
  });
});
