// Where the derivation links of the history list run: from the rows in list
// order (each with the id of its source when it is a linked derivation) and
// whether more pages remain, the links between derived rows and their
// sources with their lanes and the slots of their ends, the stubs of sources
// known to be gone, and how many lanes pass each row. Pure, so that the list
// runs it whenever its rows or the has-more flag change.

/** One list row as the link layout reads it. */
export interface LinkInput {
  id: string;
  /** The source's id, only for a linked derivation. */
  sourceId?: string | null;
  /** The accent colour of the derivation kind. */
  accent: string;
}

/** One end of a link or a stub at a row: its place among the row's ends. */
export interface LinkEnd {
  index: number;
  slot: number;
  slots: number;
}

export interface LaidLink {
  id: string;
  accent: string;
  /** 0, 1 or 2. */
  lane: number;
  lo: number;
  /** Infinity for an open link, whose source may still come. */
  hi: number;
  result: LinkEnd;
  /** Absent for an open link. */
  source?: LinkEnd;
}

export interface LaidStub extends LinkEnd {
  id: string;
  accent: string;
}

export interface LinkLayout {
  links: LaidLink[];
  stubs: LaidStub[];
  indexById: Map<string, number>;
  /** Per row id, the number of lanes in use at that row (only when above 0). */
  laneCounts: Map<string, number>;
}

export const LANES = 3;

/** The x of a lane from the list's left edge. */
export const laneX = (lane: number): number => 8 + Math.min(lane, 2) * 8;

/** A row's left inset with `lanes` lanes in use at it. */
export const rowInset = (lanes: number): number => (lanes > 0 ? 8 + Math.min(lanes - 1, 2) * 8 + 14 : 10);

/** An end waiting for its slot: the link (or stub) it belongs to and which of its ends it is. */
export interface SlotEntry {
  id: string;
  /** 1 when the link runs down from here, -1 up, 0 for a stub. */
  direction: number;
  distance: number;
}

/** The order of the ends at one row: direction ascending, then downward ends by distance descending, the others ascending, then id. */
export function compareSlots(a: SlotEntry, b: SlotEntry): number {
  if (a.direction !== b.direction) return a.direction - b.direction;
  if (a.distance !== b.distance) return a.direction === 1 ? b.distance - a.distance : a.distance - b.distance;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** Prefix maxima over indices 0..size-1 (a Fenwick tree): the furthest end of the links starting at or before an index. */
class PrefixMaxima {
  private readonly tree: number[];
  constructor(size: number) {
    this.tree = new Array<number>(size + 1).fill(-Infinity);
  }
  raise(index: number, value: number): void {
    for (let i = index + 1; i < this.tree.length; i += i & -i) if (this.tree[i]! < value) this.tree[i] = value;
  }
  /** The maximum over indices 0..index (none below 0). */
  upTo(index: number): number {
    let best = -Infinity;
    for (let i = Math.min(index, this.tree.length - 2) + 1; i > 0; i -= i & -i) if (this.tree[i]! > best) best = this.tree[i]!;
    return best;
  }
}

interface Pending {
  id: string;
  accent: string;
  lo: number;
  hi: number;
  at: number;
  sourceAt: number | null;
}

/** Lanes for the links, in the order of placing: widest span first, then lo, then id. */
function assignLanes(links: readonly Pending[], size: number): Map<string, number> {
  const lanes = Array.from({ length: LANES }, () => new PrefixMaxima(size));
  const order = [...links].sort((a, b) => b.hi - b.lo - (a.hi - a.lo) || a.lo - b.lo || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const laneOf = new Map<string, number>();
  for (const link of order) {
    let t = 0;
    // Inside a link that encloses this one: the lane after it.
    for (let lane = LANES - 1; lane >= 0; lane--) {
      if (lanes[lane]!.upTo(link.lo) >= link.hi) {
        t = Math.min(lane + 1, LANES - 1);
        break;
      }
    }
    // Past the lanes where a link overlaps it.
    while (t < LANES - 1 && lanes[t]!.upTo(Number.isFinite(link.hi) ? link.hi - 1 : size - 1) > link.lo) t++;
    lanes[t]!.raise(link.lo, link.hi);
    laneOf.set(link.id, t);
  }
  return laneOf;
}

export function layoutLinks(rows: readonly LinkInput[], hasMore: boolean): LinkLayout {
  const indexById = new Map<string, number>();
  rows.forEach((row, index) => {
    if (!indexById.has(row.id)) indexById.set(row.id, index);
  });
  const pending: Pending[] = [];
  const stubAt: Array<{ id: string; accent: string; index: number }> = [];
  const entries = new Map<number, Array<SlotEntry & { end: "result" | "source" | "stub" }>>();
  const addEntry = (index: number, entry: SlotEntry & { end: "result" | "source" | "stub" }) => {
    const list = entries.get(index);
    if (list) list.push(entry);
    else entries.set(index, [entry]);
  };
  rows.forEach((row, a) => {
    if (indexById.get(row.id) !== a || !row.sourceId || row.sourceId === row.id) return;
    const s = indexById.get(row.sourceId);
    if (s === undefined) {
      if (hasMore) {
        pending.push({ id: row.id, accent: row.accent, lo: a, hi: Infinity, at: a, sourceAt: null });
        addEntry(a, { id: row.id, direction: 1, distance: Infinity, end: "result" });
      } else {
        stubAt.push({ id: row.id, accent: row.accent, index: a });
        addEntry(a, { id: row.id, direction: 0, distance: 0, end: "stub" });
      }
      return;
    }
    const d = s > a ? 1 : -1;
    const distance = Math.abs(s - a);
    pending.push({ id: row.id, accent: row.accent, lo: Math.min(a, s), hi: Math.max(a, s), at: a, sourceAt: s });
    addEntry(a, { id: row.id, direction: d, distance, end: "result" });
    addEntry(s, { id: row.id, direction: -d, distance, end: "source" });
  });
  // A list without links (most are) needs no lanes: the list lays them out
  // again with every page it loads, a few rows at a time in a long scroll.
  if (pending.length === 0 && stubAt.length === 0) return { links: [], stubs: [], indexById, laneCounts: new Map() };

  const slotOf = new Map<string, LinkEnd>();
  for (const [index, list] of entries) {
    list.sort(compareSlots);
    list.forEach((entry, slot) => slotOf.set(`${entry.end}:${entry.id}`, { index, slot, slots: list.length }));
  }

  const laneOf = assignLanes(pending, rows.length);
  const links: LaidLink[] = pending.map((link) => ({
    id: link.id,
    accent: link.accent,
    lane: laneOf.get(link.id)!,
    lo: link.lo,
    hi: link.hi,
    result: slotOf.get(`result:${link.id}`)!,
    ...(link.sourceAt === null ? {} : { source: slotOf.get(`source:${link.id}`)! }),
  }));
  const stubs: LaidStub[] = stubAt.map((stub) => ({ id: stub.id, accent: stub.accent, ...slotOf.get(`stub:${stub.id}`)! }));

  // The highest lane covering each row, by one difference array per lane.
  const cover = Array.from({ length: LANES }, () => new Int32Array(rows.length + 1));
  for (const link of links) {
    const last = Math.min(link.hi, rows.length - 1);
    cover[link.lane]![link.lo]! += 1;
    cover[link.lane]![last + 1]! -= 1;
  }
  const laneCounts = new Map<string, number>();
  const running = new Array<number>(LANES).fill(0);
  const stubRows = new Set(stubs.map((stub) => stub.index));
  rows.forEach((row, index) => {
    let count = stubRows.has(index) ? 1 : 0;
    for (let lane = 0; lane < LANES; lane++) {
      running[lane]! += cover[lane]![index]!;
      if (running[lane]! > 0) count = Math.max(count, lane + 1);
    }
    if (count > 0 && indexById.get(row.id) === index) laneCounts.set(row.id, count);
  });
  return { links, stubs, indexById, laneCounts };
}
