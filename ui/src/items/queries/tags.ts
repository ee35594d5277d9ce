// The cache entry of the tags: its key ["tags"] and its read together;
// `prefix` names it for re-reads.
import { queryOptions } from "@tanstack/react-query";
import type { TagStore } from "../store";

export const prefix = () => ["tags"] as const;

export function list(tags: TagStore) {
  return queryOptions({ queryKey: prefix(), queryFn: () => tags.listTags() });
}
