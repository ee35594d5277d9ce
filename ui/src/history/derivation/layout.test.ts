// The link layout: lanes by enclosing and overlapping spans, open links and
// stubs by the has-more flag, the order of ends at a row, lane counts and
// the insets they give.
import { describe, expect, it } from "vitest";
import { compareSlots, layoutLinks, rowInset, type SlotEntry } from "./layout";
import { linkRows } from "../../../test/link-rows";

const rows = linkRows;

const lanes = (notation: string, hasMore = false) =>
  Object.fromEntries(layoutLinks(rows(notation), hasMore).links.map((link) => [link.id, link.lane]));

describe("lanes", () => {
  it.each([
    ["a derivation right above its source", "a>b b", { a: 0 }],
    ["disjoint links share lane 0", "a>b b c>d d", { a: 0, c: 0 }],
    ["an enclosed link takes the lane after its encloser", "a>d b>c c d", { a: 0, b: 1 }],
    ["three nested links stop at lane 2", "a>f b>e c>d d e f", { a: 0, b: 1, c: 2 }],
    ["a fourth nesting stays on lane 2", "a>h b>g c>f d>e e f g h", { a: 0, b: 1, c: 2, d: 2 }],
    ["overlapping links without enclosing move aside", "a>c b>d c d", { a: 0, b: 1 }],
    ["links meeting at one row share the lane", "a>c b c>e d e", { a: 0, c: 0 }],
    ["a link from below to a source above", "s a b>s", { b: 0 }],
    ["an open link is as wide as can be and placed first", "a>c b>x c", { b: 0, a: 1 }],
    ["the wider link wins lane 0 whatever its order", "a>b b c>f d e f", { c: 0, a: 0 }],
  ])("%s", (_name, notation, expected) => {
    expect(lanes(notation, true)).toEqual(expected);
  });

  it("places links of equal span by lo, then id", () => {
    // Spans of 2 that overlap in one row: the one starting first takes lane 0.
    expect(lanes("a>c b>d c d")).toEqual({ a: 0, b: 1 });
  });
});

describe("links and stubs", () => {
  it.each([
    ["pages remain: an open link down from the row", true, { links: [{ id: "a", lo: 1, hi: Infinity, source: undefined }], stubs: [] }],
    ["all pages loaded: a stub at the row", false, { links: [], stubs: [{ id: "a", index: 1, slot: 0, slots: 1 }] }],
  ])("a source not in the list, %s", (_name, hasMore, expected) => {
    const layout = layoutLinks(rows("z a>gone"), hasMore);
    expect(layout.links.map(({ id, lo, hi, source }) => ({ id, lo, hi, source }))).toEqual(expected.links);
    expect(layout.stubs.map(({ id, index, slot, slots }) => ({ id, index, slot, slots }))).toEqual(expected.stubs);
  });

  it("ignores a row's repeats, rows without a source and rows that name themselves", () => {
    const layout = layoutLinks(rows("a>c a>b b>b c d"), false);
    expect(layout.links.map((link) => [link.id, link.lo, link.hi])).toEqual([["a", 0, 3]]);
    expect(layout.indexById.get("a")).toBe(0);
    expect(layout.stubs).toEqual([]);
  });

  it("orders links by the derived row and gives both ends their places", () => {
    const layout = layoutLinks(rows("s a>s b>s"), false);
    expect(layout.links.map((link) => [link.id, link.result, link.source])).toEqual([
      ["a", { index: 1, slot: 0, slots: 1 }, { index: 0, slot: 1, slots: 2 }],
      ["b", { index: 2, slot: 0, slots: 1 }, { index: 0, slot: 0, slots: 2 }],
    ]);
  });
});

describe("slot order", () => {
  const sorted = (entries: SlotEntry[]) => [...entries].sort(compareSlots).map((entry) => entry.id);
  it.each([
    ["up before stub before down", [{ id: "down", direction: 1, distance: 1 }, { id: "stub", direction: 0, distance: 0 }, { id: "up", direction: -1, distance: 5 }], ["up", "stub", "down"]],
    ["downward ends: the furthest first", [{ id: "near", direction: 1, distance: 1 }, { id: "open", direction: 1, distance: Infinity }, { id: "far", direction: 1, distance: 4 }], ["open", "far", "near"]],
    ["upward ends: the nearest first", [{ id: "far", direction: -1, distance: 4 }, { id: "near", direction: -1, distance: 1 }], ["near", "far"]],
    ["ties by id", [{ id: "b", direction: 1, distance: 2 }, { id: "a", direction: 1, distance: 2 }], ["a", "b"]],
  ])("%s", (_name, entries, expected) => {
    expect(sorted(entries)).toEqual(expected);
  });
});

describe("lane counts and insets", () => {
  it("counts the highest lane passing each row, stubs as lane 0", () => {
    const open = layoutLinks(rows("a>d b>c c d e"), false);
    expect(Object.fromEntries(open.laneCounts)).toEqual({ a: 1, b: 2, c: 2, d: 1 });
    const stub = layoutLinks(rows("a b>gone c"), false);
    expect(Object.fromEntries(stub.laneCounts)).toEqual({ b: 1 });
    const toEnd = layoutLinks(rows("a b>gone c"), true);
    expect(Object.fromEntries(toEnd.laneCounts)).toEqual({ b: 1, c: 1 });
  });

  it.each([
    [0, 10],
    [1, 22],
    [2, 30],
    [3, 38],
    [5, 38],
  ])("%i lanes give an inset of %i px", (count, inset) => {
    expect(rowInset(count)).toBe(inset);
  });
});
