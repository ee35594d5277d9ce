// Search and filters as the history panel uses them: one controller for the
// search bar and the chips bar, and the two components.
export { useSearchBar, type SearchBarController, type TimelineLink } from "./controller";
export { SearchBar } from "./SearchBar";
export { FilterChips } from "./FilterChips";
