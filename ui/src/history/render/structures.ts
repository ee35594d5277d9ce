// The structures a rich snapshot item may carry: tables of cell texts, and
// the elements of a drawing scene, which the snapshot keeps as they came and
// are read here defensively.
import type { RichStructure } from "../../host/item-records";

export interface SceneElement {
  type: string;
  text: string | null;
}

type Structure = RichStructure | null | undefined;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** The tables of a "table" structure, or null for anything else. */
export function readTables(structure: Structure): string[][][] | null {
  return structure?.kind === "table" ? structure.tables.map((table) => table.rows) : null;
}

/** The elements of an "excalidraw" structure, or null for anything else. */
export function readScene(structure: Structure): SceneElement[] | null {
  if (structure?.kind !== "excalidraw") return null;
  return structure.elements.map((element) => {
    const type = isRecord(element) && typeof element.type === "string" ? element.type : "unknown";
    const text = isRecord(element) && typeof element.text === "string" && element.text !== "" ? element.text : null;
    return { type, text };
  });
}

/** "type: count" per element type in first-seen order, joined by " · "; null when there are none. */
export function sceneCounts(elements: readonly SceneElement[]): string | null {
  if (elements.length === 0) return null;
  const counts = new Map<string, number>();
  for (const element of elements) counts.set(element.type, (counts.get(element.type) ?? 0) + 1);
  return [...counts].map(([type, count]) => `${type}: ${count}`).join(" · ");
}
