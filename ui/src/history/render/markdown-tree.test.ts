// The bounds on a parsed markdown tree: refused when too deep, too heavy in
// all or in one block (long text weighing as nodes do); otherwise cut between
// whole top-level blocks, with the source positions dropped.
import type { Element, ElementContent, Root } from "hast";
import { describe, expect, it } from "vitest";
import { sliceTree, type TreeLimits } from "./markdown-tree";

const LIMITS: TreeLimits = { depth: 4, weight: 30, sliceWeight: 6, blockWeight: 10 };
const at = { start: { line: 1, column: 1 }, end: { line: 1, column: 2 } };

const text = (value: string): ElementContent => ({ type: "text", value, position: at });
const element = (tagName: string, children: ElementContent[] = []): Element => ({ type: "element", tagName, properties: {}, children, position: at });
/** A paragraph of `words` short text nodes: weighs 1 + words. */
const paragraph = (words: number) => element("p", Array.from({ length: words }, (_, i) => text(`w${i}`)));
/** Quotes nested `levels` deep around one text. */
const nested = (levels: number): Element => (levels === 1 ? element("blockquote", [text("deep")]) : element("blockquote", [nested(levels - 1)]));
const root = (...children: Element[]): Root => ({ type: "root", children });

const sizes = (tree: Root) => {
  const result = sliceTree(tree, LIMITS);
  return result.kind === "slices" ? result.slices.map((slice) => slice.children.length) : result.reason;
};

describe("sliceTree", () => {
  it.each<[string, Root, number[] | string]>([
    ["an empty tree: no slices", root(), []],
    ["small blocks share a slice up to its size", root(paragraph(1), paragraph(1), paragraph(1), paragraph(1)), [3, 1]],
    ["a block that does not fit starts the next slice", root(paragraph(2), paragraph(4)), [1, 1]],
    ["a block larger than a slice has one to itself", root(paragraph(1), paragraph(8), paragraph(1)), [1, 1, 1]],
    ["nesting down to the limit is drawn", root(nested(3)), [1]],
    ["nesting past the limit is refused", root(paragraph(1), nested(4)), "deep"],
    ["a block past its limit is refused", root(paragraph(10)), "large"],
    ["a tree past its limit is refused", root(...Array.from({ length: 8 }, () => paragraph(3))), "large"],
    ["a text weighs one more for each 16 characters", root(element("p", [text("x".repeat(16 * 8))])), [1]],
    ["a block of one text too long is refused", root(element("p", [text("x".repeat(16 * 9))])), "large"],
  ])("%s", (_name, tree, expected) => {
    expect(sizes(tree)).toEqual(expected);
  });

  it("keeps the blocks in order, weighs every node and drops the positions", () => {
    const blocks = [paragraph(2), element("hr"), nested(2)];
    const result = sliceTree({ type: "root", children: blocks, position: at }, LIMITS);
    expect(result).toMatchObject({ kind: "slices", weight: 3 + 1 + 3 });
    const slices = result.kind === "slices" ? result.slices : [];
    expect(slices.flatMap((slice) => slice.children)).toEqual(blocks);
    expect(JSON.stringify(slices)).not.toContain("position");
  });

  it("refuses a nesting far deeper than the stack would bear without overflowing", () => {
    let deep: Element = element("blockquote", [text("x")]);
    for (let level = 0; level < 100_000; level++) deep = { type: "element", tagName: "blockquote", properties: {}, children: [deep] };
    expect(sliceTree(root(deep))).toEqual({ kind: "refused", reason: "deep" });
  });
});
