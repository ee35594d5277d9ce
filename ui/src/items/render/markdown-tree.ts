// What of a parsed markdown tree the main thread may draw, and in what pieces:
// a tree nested deeper than any real document, or with more nodes than a
// preview can draw in good time, is refused; any other is cut between its
// top-level blocks into slices small enough to draw in one short task each.
// Source positions are dropped on the way: the view never reads them, and
// they would triple what crosses from the worker.
import type { Root, RootContent } from "hast";

export interface TreeLimits {
  /** The deepest nesting of nodes drawn. */
  depth: number;
  /** The most nodes drawn in all. */
  nodes: number;
  /** A slice takes blocks up to this many nodes... */
  sliceNodes: number;
  /** ...and one top-level block of more nodes than this is refused. */
  blockNodes: number;
}

export const TREE_LIMITS: TreeLimits = { depth: 96, nodes: 40_000, sliceNodes: 1_500, blockNodes: 6_000 };

export type SlicedTree =
  | { kind: "slices"; slices: Root[]; nodes: number }
  | { kind: "refused"; reason: "deep" | "large" };

type Node = Root | RootContent;

/** The nodes of a top-level block, or null when it nests deeper than `depth` below the root; positions are dropped. */
function blockNodes(block: RootContent, depth: number): number | null {
  let count = 0;
  const stack: Array<[Node, number]> = [[block, 1]];
  while (stack.length > 0) {
    const [node, level] = stack.pop()!;
    if (level > depth) return null;
    count++;
    delete node.position;
    if ("children" in node) for (const child of node.children) stack.push([child, level + 1]);
  }
  return count;
}

/** The tree cut into slices of whole top-level blocks, or why it is not drawn. */
export function sliceTree(tree: Root, limits: TreeLimits = TREE_LIMITS): SlicedTree {
  const slices: Root[] = [];
  let current: RootContent[] = [];
  let currentNodes = 0;
  let total = 0;
  for (const block of tree.children) {
    const nodes = blockNodes(block, limits.depth);
    if (nodes === null) return { kind: "refused", reason: "deep" };
    total += nodes;
    if (nodes > limits.blockNodes || total > limits.nodes) return { kind: "refused", reason: "large" };
    if (current.length > 0 && currentNodes + nodes > limits.sliceNodes) {
      slices.push({ type: "root", children: current });
      current = [];
      currentNodes = 0;
    }
    current.push(block);
    currentNodes += nodes;
  }
  if (current.length > 0) slices.push({ type: "root", children: current });
  return { kind: "slices", slices, nodes: total };
}
