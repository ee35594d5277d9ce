// The keyboard and search rules of a searchable pick list (a search field as
// a combobox over a listbox of options): the options the search matches,
// the highlighted one (kept inside the list as it shrinks, back to the first
// when the search changes), ArrowDown and ArrowUp moving it with wrap, Enter
// picking it, and, where asked, Escape clearing a search without closing
// what holds the list. The option and list ids the combobox points at.
import { useId, useState, type KeyboardEvent } from "react";

export interface SearchableList<T> {
  search: string;
  setSearch(search: string): void;
  /** The options the search matches, in their order. */
  shown: T[];
  /** The highlighted option's index in `shown`, or -1. */
  at: number;
  listId: string;
  optionId(index: number): string;
  onKeyDown(event: KeyboardEvent<HTMLInputElement>): void;
}

export interface SearchableListOptions<T> {
  options: readonly T[];
  /** Whether an option matches a trimmed, lower-case, non-empty search. */
  matches(option: T, needle: string): boolean;
  pick(option: T): void;
  /** Escape clears a search that is not empty (and goes no further). */
  escapeClears?: boolean;
}

export function useSearchableList<T>({ options, matches, pick, escapeClears = false }: SearchableListOptions<T>): SearchableList<T> {
  const [search, setSearchText] = useState("");
  const [highlight, setHighlight] = useState(0);
  const base = useId();
  const needle = search.trim().toLowerCase();
  const shown = needle === "" ? [...options] : options.filter((option) => matches(option, needle));
  const at = shown.length === 0 ? -1 : Math.min(highlight, shown.length - 1);
  const setSearch = (text: string) => {
    setSearchText(text);
    setHighlight(0);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (shown.length > 0) setHighlight((at + (event.key === "ArrowDown" ? 1 : -1) + shown.length) % shown.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (at >= 0) pick(shown[at]!);
    } else if (event.key === "Escape" && escapeClears && search !== "") {
      event.preventDefault();
      event.stopPropagation();
      setSearch("");
    }
  };
  return { search, setSearch, shown, at, listId: `${base}-list`, optionId: (index) => `${base}-option-${index}`, onKeyDown };
}
