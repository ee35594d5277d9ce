// The link overlay's drawing: anchors by slot, the path's corners, which
// ends a link gets by what the list has measured, and stubs.
import { describe, expect, it } from "vitest";
import { anchorY, drawLinks, linkPath, type RowBox } from "./geometry";
import { layoutLinks } from "./layout";
import { linkRows } from "../../../test/link-rows";

const box = (index: number): [number, RowBox] => [index, { top: index * 60, height: 50, x: 22 }];
const measured = (...indices: number[]) => new Map(indices.map(box));

const layout = (notation: string, hasMore = false) => layoutLinks(linkRows(notation), hasMore);

describe("anchors", () => {
  it.each([
    ["one end at the middle", { top: 100, height: 50 }, 0, 1, 125],
    ["two ends 18 px apart at most", { top: 100, height: 80 }, 0, 2, 131],
    ["the second of two", { top: 100, height: 80 }, 1, 2, 149],
    ["a low row squeezes the step", { top: 0, height: 42 }, 0, 2, 16],
    ["a row under 32 px stacks them", { top: 0, height: 30 }, 1, 3, 15],
  ])("%s", (_name, row, slot, slots, y) => {
    expect(anchorY(row, { slot, slots })).toBe(y);
  });
});

describe("paths", () => {
  it.each([
    ["card to card", { kind: "card", x: 22, y: 25 } as const, { kind: "card", x: 22, y: 85 } as const, "M22 25 H16 Q8 25 8 33 V77 Q8 85 16 85 H22"],
    ["edge to card", { kind: "edge", x: 0, y: 0 } as const, { kind: "card", x: 22, y: 85 } as const, "M8 0 V77 Q8 85 16 85 H22"],
    ["card to edge", { kind: "card", x: 22, y: 25 } as const, { kind: "edge", x: 0, y: 500 } as const, "M22 25 H16 Q8 25 8 33 V500"],
    ["a short rise rounds by half of it", { kind: "card", x: 22, y: 25 } as const, { kind: "card", x: 22, y: 31 } as const, "M22 25 H11 Q8 25 8 28 V28 Q8 31 11 31 H22"],
  ])("%s", (_name, from, to, d) => {
    expect(linkPath(from, to, 8)).toBe(d);
  });
});

describe("what is drawn of a link", () => {
  const ends = (notation: string, rows: Map<number, RowBox>, hasMore = false) =>
    drawLinks(layout(notation, hasMore), rows, 1000).paths.map((path) => [path.id, path.ends.join("-"), path.dots.length]);
  it.each([
    ["both rows measured: card to card with two dots", "a>b b c d", measured(0, 1, 2), [["a", "card-card", 2]]],
    ["the source not measured below: to the bottom edge", "a>d b c d", measured(0, 1), [["a", "card-edge", 1]]],
    ["the derived row not measured above: from the top edge", "a>d b c d", measured(2, 3), [["a", "edge-card", 1]]],
    ["a source above, derived row not measured below", "s a b c>s", measured(0, 1), [["c", "card-edge", 1]]],
    ["spanning the whole measured range: edge to edge", "a>e b c d e", measured(1, 2), [["a", "edge-edge", 0]]],
    ["beside the measured range: nothing", "a>b b c d", measured(2, 3), []],
    ["an open link runs to the bottom edge", "a>x b", measured(0, 1), [["a", "card-edge", 1]]],
  ])("%s", (_name, notation, rows, expected) => {
    expect(ends(notation, rows, notation.includes("x"))).toEqual(expected);
  });

  it("puts a stub at a measured row whose source is gone", () => {
    const drawing = drawLinks(layout("a b>gone"), measured(0, 1), 1000);
    expect(drawing.stubs).toEqual([{ id: "b", accent: "red", x: 22, y: 85 }]);
    expect(drawLinks(layout("a b>gone"), measured(0), 1000).stubs).toEqual([]);
  });
});
