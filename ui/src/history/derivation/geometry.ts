// What the link overlay draws from a link layout and the rows the list has
// measured: each link's dashed path in its lane (card to card, card to the
// list's edge, or edge to edge), the dots at its card ends, and the stubs of
// missing sources. Coordinates are those of the list's content (0 at its
// top), so scrolling moves nothing and only rows that come or go redraw.
import { laneX, type LinkEnd, type LinkLayout } from "./layout";

/** A measured row: its card's top and height in the list's content, and its card's x. */
export interface RowBox {
  top: number;
  height: number;
  x: number;
}

export interface LinkPath {
  id: string;
  accent: string;
  lane: number;
  /** The kind of each end, from the upper one. */
  ends: readonly ["card" | "edge", "card" | "edge"];
  d: string;
  /** The card ends' dots. */
  dots: ReadonlyArray<{ x: number; y: number }>;
}

export interface StubMark {
  id: string;
  accent: string;
  x: number;
  y: number;
}

export interface LinkDrawing {
  paths: LinkPath[];
  stubs: StubMark[];
}

const round = (value: number) => Math.round(value * 100) / 100;

/** The vertical anchor of an end at a row, by its slot among the row's ends. */
export function anchorY(box: Pick<RowBox, "top" | "height">, end: Pick<LinkEnd, "slot" | "slots">): number {
  const step = end.slots > 1 ? Math.min(18, Math.max(0, box.height - 32) / (end.slots - 1)) : 0;
  return box.top + box.height / 2 + (end.slot - (end.slots - 1) / 2) * step;
}

interface Point {
  kind: "card" | "edge";
  x: number;
  y: number;
}

/** The path between two points in the lane at x = `lane`, upper point first. */
export function linkPath(from: Point, to: Point, lane: number): string {
  const dy = to.y - from.y;
  const r = Math.min(8, Math.abs(dy) / 2);
  const s = Math.sign(dy) || 1;
  const parts: string[] = [];
  if (from.kind === "card") parts.push(`M${round(from.x)} ${round(from.y)}`, `H${round(lane + r)}`, `Q${lane} ${round(from.y)} ${lane} ${round(from.y + s * r)}`);
  else parts.push(`M${lane} ${round(from.y)}`);
  if (to.kind === "card") parts.push(`V${round(to.y - s * r)}`, `Q${lane} ${round(to.y)} ${round(lane + r)} ${round(to.y)}`, `H${round(to.x)}`);
  else parts.push(`V${round(to.y)}`);
  return parts.join(" ");
}

/**
 * The drawing of `layout` over the measured rows (by index); `bottom` is
 * the y of the list's bottom edge, its top edge being 0.
 */
export function drawLinks(layout: LinkLayout, rows: ReadonlyMap<number, RowBox>, bottom: number): LinkDrawing {
  const paths: LinkPath[] = [];
  const stubs: StubMark[] = [];
  if (rows.size === 0) return { paths, stubs };
  let first = Infinity;
  let last = -Infinity;
  for (const index of rows.keys()) {
    first = Math.min(first, index);
    last = Math.max(last, index);
  }
  const card = (end: LinkEnd): Point | null => {
    const box = rows.get(end.index);
    return box ? { kind: "card", x: box.x, y: anchorY(box, end) } : null;
  };
  for (const link of layout.links) {
    if (link.lo > last || link.hi < first) continue;
    const derived = card(link.result);
    const source = link.source ? card(link.source) : null;
    // The source lies below the derived row for an open link.
    const sourceBelow = !link.source || link.source.index > link.result.index;
    const edgeBeyond = (below: boolean): Point => ({ kind: "edge", x: 0, y: below ? bottom : 0 });
    let upper: Point;
    let lower: Point;
    if (derived && source) [upper, lower] = sourceBelow ? [derived, source] : [source, derived];
    else if (derived) [upper, lower] = sourceBelow ? [derived, edgeBeyond(true)] : [edgeBeyond(false), derived];
    else if (source) [upper, lower] = sourceBelow ? [edgeBeyond(false), source] : [source, edgeBeyond(true)];
    else if (link.lo < first && link.hi > last) [upper, lower] = [edgeBeyond(false), edgeBeyond(true)];
    else continue;
    const lane = laneX(link.lane);
    paths.push({
      id: link.id,
      accent: link.accent,
      lane: link.lane,
      ends: [upper.kind, lower.kind],
      d: linkPath(upper, lower, lane),
      dots: [upper, lower].filter((point) => point.kind === "card").map(({ x, y }) => ({ x: round(x), y: round(y) })),
    });
  }
  for (const stub of layout.stubs) {
    const box = rows.get(stub.index);
    if (box) stubs.push({ id: stub.id, accent: stub.accent, x: round(box.x), y: round(anchorY(box, stub)) });
  }
  return { paths, stubs };
}

/** Whether two drawings draw the same (ids, accents, lanes, end kinds and coordinates). */
export function sameDrawing(a: LinkDrawing, b: LinkDrawing): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
