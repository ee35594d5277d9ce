// What of a parsed markdown tree the main thread may draw, and in what pieces:
// a tree nested deeper than any real document, or heavier than a preview can
// draw in good time, is refused; any other is cut between its top-level
// blocks into slices light enough to draw in one short task each. A node
// weighs one, and a text one more for each 16 of its characters, for long
// text costs layout as nodes do. Source positions are dropped on the way: the
// view never reads them, and they would triple what crosses from the worker.
import type { Root, RootContent } from "hast";

export interface TreeLimits {
  /** The deepest nesting of nodes drawn. */
  depth: number;
  /** The most weight drawn in all. */
  weight: number;
  /** A slice takes blocks up to this weight... */
  sliceWeight: number;
  /** ...and one top-level block heavier than this is refused. */
  blockWeight: number;
}

export const TREE_LIMITS: TreeLimits = { depth: 96, weight: 40_000, sliceWeight: 1_000, blockWeight: 2_000 };

/** Characters of text that weigh as much as one node. */
const CHARACTERS_PER_NODE = 16;

export type SlicedTree =
  | { kind: "slices"; slices: Root[]; weight: number }
  | { kind: "refused"; reason: "deep" | "large" };

type Node = Root | RootContent;

/** The weight of a top-level block, or null when it nests deeper than `depth` below the root; positions are dropped. */
function blockWeight(block: RootContent, depth: number): number | null {
  let weight = 0;
  const stack: Array<[Node, number]> = [[block, 1]];
  while (stack.length > 0) {
    const [node, level] = stack.pop()!;
    if (level > depth) return null;
    weight += 1 + ("value" in node ? Math.floor(node.value.length / CHARACTERS_PER_NODE) : 0);
    delete node.position;
    if ("children" in node) for (const child of node.children) stack.push([child, level + 1]);
  }
  return weight;
}

/** The tree cut into slices of whole top-level blocks, or why it is not drawn. */
export function sliceTree(tree: Root, limits: TreeLimits = TREE_LIMITS): SlicedTree {
  const slices: Root[] = [];
  let current: RootContent[] = [];
  let currentWeight = 0;
  let total = 0;
  for (const block of tree.children) {
    const weight = blockWeight(block, limits.depth);
    if (weight === null) return { kind: "refused", reason: "deep" };
    total += weight;
    if (weight > limits.blockWeight || total > limits.weight) return { kind: "refused", reason: "large" };
    if (current.length > 0 && currentWeight + weight > limits.sliceWeight) {
      slices.push({ type: "root", children: current });
      current = [];
      currentWeight = 0;
    }
    current.push(block);
    currentWeight += weight;
  }
  if (current.length > 0) slices.push({ type: "root", children: current });
  return { kind: "slices", slices, weight: total };
}
