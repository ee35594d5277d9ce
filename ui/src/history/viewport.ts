// What the list viewport shows: the loading placeholder while the first page
// loads, an empty state when there is nothing to list, else the list. The
// empty state for a narrowing filter counts its chips, and the search text
// as one more.
import { differsFromScope, type ItemsFilter } from "../items/filter";

export interface ViewportInput {
  isLoading: boolean;
  /** A new filter's list is loading over the rows of the one before. */
  isFiltering: boolean;
  itemCount: number;
  pendingScreenshotCount: number;
  filter: ItemsFilter;
  chipCount: number;
  /** The search field's text. */
  searchText: string;
}

export type ViewportContent =
  | { kind: "loading" }
  | { kind: "list" }
  | { kind: "filtersEmpty"; count: number; hasRange: boolean }
  | { kind: "noMatches" }
  | { kind: "noItems" };

export function viewportContent(input: ViewportInput): ViewportContent {
  if (input.isLoading) return { kind: "loading" };
  if (input.itemCount > 0 || input.pendingScreenshotCount > 0) return { kind: "list" };
  const search = input.filter.search ?? "";
  if (differsFromScope(input.filter) && !input.isFiltering)
    return { kind: "filtersEmpty", count: input.chipCount + (search !== "" ? 1 : 0), hasRange: input.filter.range !== undefined };
  return input.searchText !== "" || search !== "" ? { kind: "noMatches" } : { kind: "noItems" };
}
