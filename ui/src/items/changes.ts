// Change notices of the event "items_changed": a payload is either one
// well-formed notice of 1 to 200 ids or, in every other case, a reset.

export const MAX_NOTICE_IDS = 200;

export type ItemsChange = { kind: "reset" } | { kind: "upsert" | "touch" | "delete"; itemIds: string[] };

const RESET: ItemsChange = Object.freeze({ kind: "reset" }) as ItemsChange;

export function parseItemsChange(payload: unknown): ItemsChange {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return RESET;
  const { kind, itemIds } = payload as { kind?: unknown; itemIds?: unknown };
  if (kind !== "upsert" && kind !== "touch" && kind !== "delete") return RESET;
  if (!Array.isArray(itemIds) || itemIds.length === 0 || itemIds.length > MAX_NOTICE_IDS) return RESET;
  if (!itemIds.every((id) => typeof id === "string" && id !== "")) return RESET;
  return { kind, itemIds: [...(itemIds as string[])] };
}
