// The cleaning of an uploaded SVG: what it keeps of a hostile drawing, the
// root and viewBox it demands, the element counts, the value filters, and
// the root it writes.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { failureOf } from "./failure";
import { cleanSvg } from "./svg";

const HEAD = '<svg xmlns="http://www.w3.org/2000/svg"';

function refusalOf(text: string): string {
  try {
    cleanSvg(text);
    return "kept";
  } catch (error) {
    return failureOf(error);
  }
}

describe("the cleaning of an SVG", () => {
  it("keeps only the admitted shapes and attributes of a hostile drawing", () => {
    const hostile = `<?xml version="1.0"?>
<!DOCTYPE svg>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 24 24" onload="alert(1)" style="fill:red" data-x="1">
  <script>alert(2)</script>
  <style>rect { fill: url(https://example.com/x) }</style>
  <image href="https://example.com/a.png" width="24" height="24"/>
  <foreignObject><div onclick="alert(3)">text</div></foreignObject>
  <defs><path id="p" d="M0 0h4"/></defs>
  <use xlink:href="#p"/>
  <a href="javascript:alert(4)"><circle cx="12" cy="12" r="4" onclick="alert(5)"/></a>
  <g fill="#336699" class="k" id="top"><path d="M1 1L23 23" stroke="currentColor" stroke-width="2" transform="scale(9)"/></g>
</svg>`;
    const cleaned = cleanSvg(hostile);
    expect(cleaned).toBe(
      `${HEAD} viewBox="0 0 24 24" width="64" height="64">` +
        '<path d="M0 0h4"/>' +
        '<circle cx="12" cy="12" r="4"/>' +
        '<g fill="#336699"><path d="M1 1L23 23" stroke="currentColor" stroke-width="2"/></g>' +
        "</svg>",
    );
  });

  it("draws nothing of the fixture's script, handlers, image and foreign content", () => {
    const hostile = readFileSync(join(__dirname, "../../../test/fixtures/icons/hostile.svg"), "utf8");
    expect(cleanSvg(hostile)).toBe(`${HEAD} viewBox="0 0 16 16" width="64" height="64"><rect x="0" y="0" width="8" height="16" fill="#1f6f99"/></svg>`);
  });

  it.each([
    ["no viewBox", '<svg><rect width="1" height="1"/></svg>'],
    ["a zero width", '<svg viewBox="0 0 0 10"><rect/></svg>'],
    ["a zero height", '<svg viewBox="0 0 10 0"><rect/></svg>'],
    ["a negative width", '<svg viewBox="0 0 -10 10"><rect/></svg>'],
    ["three numbers", '<svg viewBox="0 0 10"><rect/></svg>'],
    ["five numbers", '<svg viewBox="0 0 10 10 10"><rect/></svg>'],
    ["a doubled comma", '<svg viewBox="0,,0,10,10"><rect/></svg>'],
    ["a number beyond 1,000,000", '<svg viewBox="0 -1000001 10 10"><rect/></svg>'],
    ["an exponent beyond 1,000,000", '<svg viewBox="0 0 1e7 10"><rect/></svg>'],
    ["a word", '<svg viewBox="0 0 Infinity 10"><rect/></svg>'],
    ["a unit", '<svg viewBox="0 0 10px 10"><rect/></svg>'],
  ])("refuses a viewBox with %s", (_case, text) => {
    expect(refusalOf(text)).toBe("unsupportedSvg");
  });

  it.each([
    ["spaces", "0 0 10 10"],
    ["commas", "0,0,10,10"],
    ["commas and spaces", " -5, -5 , 10\t10 "],
    ["decimals and exponents", "0.5 .5 1e3 1E+2"],
    ["the largest numbers", "-1000000 -1000000 1000000 1000000"],
  ])("takes a viewBox with %s", (_case, viewBox) => {
    expect(refusalOf(`<svg viewBox="${viewBox}"><rect/></svg>`)).toBe("kept");
  });

  const rects = (count: number) => "<rect/>".repeat(count);
  it.each([
    ["no element below the root", '<svg viewBox="0 0 1 1"></svg>', "unsupportedSvg"],
    ["only empty groups", '<svg viewBox="0 0 1 1"><g></g><g><g/></g></svg>', "unsupportedSvg"],
    ["only what the cleaning removes", '<svg viewBox="0 0 1 1"><image href="a.png"/><text>hi</text></svg>', "unsupportedSvg"],
    ["1,001 elements", `<svg viewBox="0 0 1 1"><g>${rects(1_000)}</g></svg>`, "unsupportedSvg"],
    ["1,000 elements", `<svg viewBox="0 0 1 1"><g>${rects(999)}</g></svg>`, "kept"],
    ["a group holding a shape", '<svg viewBox="0 0 1 1"><g><g><rect/></g></g></svg>', "kept"],
  ])("with %s is %s", (_case, text, expected) => {
    expect(refusalOf(text)).toBe(expected);
  });

  it.each([
    ["plain text", "not an svg"],
    ["a group as the root", '<g viewBox="0 0 1 1"><rect/></g>'],
    ["a shape as the root", '<rect viewBox="0 0 1 1"/>'],
    ["text before the root", 'hello <svg viewBox="0 0 1 1"><rect/></svg>'],
    ["two roots", '<svg viewBox="0 0 1 1"><rect/></svg><svg viewBox="0 0 1 1"><rect/></svg>'],
    ["nothing", ""],
  ])("refuses %s", (_case, text) => {
    expect(refusalOf(text)).toBe("unsupportedSvg");
  });

  it.each([
    ["fill", "none", true],
    ["fill", "currentColor", true],
    ["fill", "#abc", true],
    ["fill", "#AABBCCDD", true],
    ["fill", "#ab", false],
    ["fill", "#abcdef123", false],
    ["fill", "#ggg", false],
    ["fill", "rebeccapurple", true],
    ["fill", "abcdefghijklmnopqrstu", false],
    ["fill", "url(#gradient)", false],
    ["fill", "rgb(1,2,3)", false],
    ["fill", " red", false],
    ["stroke", "var(--x)", false],
    ["stroke", "red", true],
    ["opacity", "0", true],
    ["opacity", "1", true],
    ["opacity", "0.5", true],
    ["opacity", ".25", true],
    ["opacity", "1.0", false],
    ["opacity", "1.5", false],
    ["opacity", "50%", false],
    ["opacity", "-0.5", false],
    ["stroke-width", "2", true],
    ["stroke-width", "0.75", true],
    ["stroke-width", "-1", false],
    ["stroke-width", "2px", false],
    ["stroke-width", "calc(1+1)", false],
  ])("on the root and below, %s=%j is kept: %s", (attribute, value, kept) => {
    const cleaned = cleanSvg(`<svg viewBox="0 0 1 1" ${attribute}="${value}"><g><rect ${attribute}="${value}"/></g></svg>`);
    const written = `${attribute}="${value}"`;
    expect(cleaned.split(written).length - 1).toBe(kept ? 2 : 0);
  });

  it("sizes the root 64 by 64 whatever it said", () => {
    expect(cleanSvg('<svg viewBox="0 0 1 1" width="1000" height="5"><rect/></svg>')).toBe(
      `${HEAD} viewBox="0 0 1 1" width="64" height="64"><rect/></svg>`,
    );
  });

  it("escapes what a kept value holds", () => {
    expect(cleanSvg('<svg viewBox="0 0 1 1"><path d="M0 0&amp;&quot; onload=&quot;x"/></svg>')).toContain(
      '<path d="M0 0&amp;&quot; onload=&quot;x"/>',
    );
  });
});
