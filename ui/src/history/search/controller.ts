// The search bar's own state around the shared filter: the search text and
// its timer, the popover's view and the picker last left, the picker's search,
// the date draft, the chips, and clearing everything at once. The history
// panel makes one and hands it to the search bar and the chips bar.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { DateRange, ItemsFilter } from "../../items/filter";
import { useItemsRuntime } from "../../items/runtime";
import { readListAhead } from "../../items/item-list";
import { useFilterOptionsList, useFilterState, withCollections, type FilterState } from "../../items/view-state";
import { filterChips, sourceOptionId, type FilterChip, type OptionDimension } from "./chips";
import { draftFromRange, EMPTY_DRAFT, type DateDraft } from "./date-range";
import { rangeLabel } from "./range-label";
import { createDebouncer, scopeForSearch } from "./search-text";

export type PopoverView = "menu" | OptionDimension | "collections" | "date";
export type PickerView = Exclude<PopoverView, "menu">;

/** What the search bar uses of the rewind timeline, when there is one. */
export interface TimelineLink {
  /** Sets the range (also on the filter) and shows it on the timeline. */
  setDateRange(range: DateRange | null): void;
  openTimeline(): void;
  status: "loading" | "unavailable" | "empty" | "ready";
  /** The rewind gesture held, if any: any gesture closes the popover, a horizontal one disables the field. */
  gesture: { axis: "horizontal" | "vertical" } | null;
}

export interface SearchBarController {
  filterState: FilterState;
  chips: FilterChip[];
  text: string;
  /** A keystroke in the search field. */
  typeText(text: string): void;
  view: PopoverView | null;
  /** The picker whose menu row takes focus when the menu opens. */
  lastPicker: PickerView;
  toggleMenu(): void;
  openView(view: PopoverView): void;
  closePopover(): void;
  pickerText: string;
  /** The picker's text once it has rested for the quiet time. */
  pickerSearch: string;
  typePickerText(text: string): void;
  draft: DateDraft;
  setDraft(change: (draft: DateDraft) => DateDraft): void;
  /** Applies a range from the date picker and closes the popover. */
  applyRange(range: DateRange): void;
  /** Clears every filter and puts focus in the search field. */
  clearAll(): void;
  timeline: TimelineLink | undefined;
  searchInput: RefObject<HTMLInputElement>;
  button: RefObject<HTMLButtonElement>;
}

/** The collection scope of a filter as an options request names it. */
export function optionsScope(filter: ItemsFilter): { collection?: string; collections?: string[] } {
  if (filter.collections && filter.collections.length > 0) return { collections: filter.collections.map((c) => c.id) };
  if (filter.collection) return { collection: filter.collection.id };
  return {};
}

/** How long a search waits for its first page before it is set without it. */
export const READ_AHEAD_WAIT_MS = 50;

/** Settles when `read` does, or after READ_AHEAD_WAIT_MS, whichever comes first. */
function readAheadOrLate(read: Promise<void>): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, READ_AHEAD_WAIT_MS)));
  return Promise.race([read, late]).finally(() => clearTimeout(timer));
}

export function useSearchBar({ timeline }: { timeline?: TimelineLink } = {}): SearchBarController {
  const runtime = useItemsRuntime();
  const { state } = runtime;
  const filterState = useFilterState();
  const { filter } = filterState;
  const current = useRef(filterState);
  current.current = filterState;
  const searchInput = useRef<HTMLInputElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  const [text, setText] = useState(filter.search ?? "");
  const applied = useRef(filter.search ?? "");
  const remembered = useRef<string | null>(null);
  // Once the quiet time is over, the list's first page under the new text is
  // read before the text reaches the filter, so that the page draws once,
  // with the rows, instead of first without them; a read slower than
  // READ_AHEAD_WAIT_MS lets the filter change without it. `held` counts the
  // texts waiting so: a cancel drops the one waiting.
  const held = useRef(0);
  const searchTimer = useMemo(() => {
    const apply = (value: string) => {
      const change = scopeForSearch(state.getState().filter, value, remembered.current);
      remembered.current = change.remembered;
      applied.current = value;
      if (change.scope) current.current.setCollections(change.scope);
      current.current.setSearch(value);
    };
    const timer = createDebouncer<string>((value) => {
      const waiting = ++held.current;
      const before = state.getState().filter;
      const { scope } = scopeForSearch(before, value, remembered.current);
      const next = { ...(scope ? withCollections(before, scope) : before), search: value };
      void readAheadOrLate(readListAhead(runtime, next)).then(() => waiting === held.current && apply(value));
    });
    return {
      push: timer.push,
      cancel() {
        timer.cancel();
        held.current += 1;
      },
    };
  }, [state, runtime]);
  // A search set from elsewhere (a cleared filter, another view) replaces the text.
  useEffect(() => {
    const search = filter.search ?? "";
    if (search === applied.current) return;
    applied.current = search;
    searchTimer.cancel();
    setText(search);
  }, [filter.search, searchTimer]);

  const [pickerText, setPickerText] = useState("");
  const [pickerSearch, setPickerSearch] = useState("");
  const pickerTimer = useMemo(() => createDebouncer<string>(setPickerSearch), []);
  useEffect(
    () => () => {
      searchTimer.cancel();
      pickerTimer.cancel();
    },
    [searchTimer, pickerTimer],
  );

  const [view, setView] = useState<PopoverView | null>(null);
  const [lastPicker, setLastPicker] = useState<PickerView>("tags");
  const [draft, setDraftState] = useState<DateDraft>(EMPTY_DRAFT);

  const openView = useCallback(
    (next: PopoverView) => {
      pickerTimer.cancel();
      setPickerText("");
      setPickerSearch("");
      setView((was) => {
        if (next === "menu" && was !== null && was !== "menu") setLastPicker(was);
        return next;
      });
      if (next === "date") setDraftState(draftFromRange(state.getState().filter.range));
    },
    [pickerTimer, state],
  );
  const closePopover = useCallback(() => setView(null), []);

  const gestureHeld = Boolean(timeline?.gesture);
  useEffect(() => {
    if (gestureHeld) setView(null);
  }, [gestureHeld]);

  const sources = filter.sources ?? [];
  const sourceLabels = useFilterOptionsList(
    { dimension: "sources", ...optionsScope(filter), selected: sources.map(sourceOptionId) },
    sources.length > 0,
  );
  const chips = useMemo(
    () =>
      filterChips(filter, {
        rangeLabel,
        sourceOption: (id) => sourceLabels.selected.find((option) => option.id === id),
      }),
    [filter, sourceLabels.selected],
  );

  return {
    filterState,
    chips,
    text,
    typeText(value) {
      setText(value);
      searchTimer.push(value);
    },
    view,
    lastPicker,
    toggleMenu: () => (view === null ? openView("menu") : setView(null)),
    openView,
    closePopover,
    pickerText,
    pickerSearch,
    typePickerText(value) {
      setPickerText(value);
      pickerTimer.push(value);
    },
    draft,
    setDraft: setDraftState,
    applyRange(range) {
      if (timeline) timeline.setDateRange(range);
      else current.current.setRange(range);
      setView(null);
    },
    clearAll() {
      searchTimer.cancel();
      pickerTimer.cancel();
      setText("");
      setPickerText("");
      setPickerSearch("");
      setDraftState(EMPTY_DRAFT);
      setView(null);
      const before = state.getState().filter;
      const ops = current.current;
      ops.reset();
      if ((before.collections?.length ?? 0) > 1) ops.remove({ dimension: "collection" });
      // The search ends here too: the collection it widened away from comes back.
      const change = scopeForSearch({ ...state.getState().filter, search: before.search ?? "" }, "", remembered.current);
      remembered.current = null;
      applied.current = "";
      if (change.scope) ops.setCollections(change.scope);
      searchInput.current?.focus();
    },
    timeline,
    searchInput,
    button,
  };
}
