// The cache entry of a scope's collections: its key ["collections", scope]
// and its read together; `prefix` names it for re-reads and the refresh hub.
import { queryOptions } from "@tanstack/react-query";
import type { ItemStore } from "../store";

export const prefix = (scope: string | null) => ["collections", scope] as const;

export function list(store: ItemStore, scope: string | null) {
  return queryOptions({ queryKey: prefix(scope), queryFn: () => store.collections.listCollections() });
}
