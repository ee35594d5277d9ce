// Rows of the link layout's tests named by letters: "b>d" makes b a
// derivation of d, every row with the same accent.
import type { LinkInput } from "../src/history/derivation/layout";

export function linkRows(notation: string): LinkInput[] {
  return notation.split(" ").map((word) => {
    const [id, sourceId] = word.split(">");
    return { id: id!, accent: "red", ...(sourceId === undefined ? {} : { sourceId }) };
  });
}
