// The structures a rich snapshot item may carry, read defensively: tables of
// cell texts, and the elements of a drawing scene.

export interface TableStructure {
  kind: "table";
  tables: Array<{ rows: string[][] }>;
}

export interface SceneElement {
  type: string;
  text: string | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** The tables of a "table" structure, or null for anything else. */
export function readTables(structure: unknown): string[][][] | null {
  if (!isRecord(structure) || structure.kind !== "table" || !Array.isArray(structure.tables)) return null;
  return structure.tables.map((table) => {
    const rows = isRecord(table) && Array.isArray(table.rows) ? table.rows : [];
    return rows.map((row) => (Array.isArray(row) ? row.map((cell) => (typeof cell === "string" ? cell : String(cell ?? ""))) : []));
  });
}

/** The elements of an "excalidraw" structure, or null for anything else. */
export function readScene(structure: unknown): SceneElement[] | null {
  if (!isRecord(structure) || structure.kind !== "excalidraw" || !Array.isArray(structure.elements)) return null;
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
