import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ItemsFilter } from "../../items/filter";
import { createDebouncer, scopeForSearch } from "./search-text";

describe("the search timer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("hands over only the last text, 100 ms after the last keystroke", () => {
    const fired: Array<[string, number]> = [];
    const start = Date.now();
    const timer = createDebouncer<string>((text) => fired.push([text, Date.now() - start]));
    timer.push("a");
    vi.advanceTimersByTime(60);
    timer.push("ab");
    vi.advanceTimersByTime(99);
    timer.push("abc");
    vi.advanceTimersByTime(99);
    expect(fired).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(fired).toEqual([["abc", 259]]);
    expect(timer.pending()).toBe(false);
  });

  it("cancel drops the pending text", () => {
    const fire = vi.fn();
    const timer = createDebouncer<string>(fire);
    timer.push("draft");
    timer.cancel();
    vi.advanceTimersByTime(1000);
    expect(fire).not.toHaveBeenCalled();
  });
});

describe("the widening rule", () => {
  const work: ItemsFilter = { collection: { id: "work" } };
  it.each<[string, ItemsFilter, string, string | null, { scope: string[] | undefined; remembered: string | null }]>([
    ["a search starting in one collection clears the scope and remembers it", work, "abc", null, { scope: [], remembered: "work" }],
    ["a search starting with no scope changes nothing", {}, "abc", null, { scope: undefined, remembered: null }],
    [
      "several collections stay the search's scope",
      { collections: [{ id: "a" }, { id: "b" }] },
      "abc",
      null,
      { scope: undefined, remembered: null },
    ],
    ["a search that goes on keeps what it remembers", { search: "ab" }, "abc", "work", { scope: undefined, remembered: "work" }],
    ["the search ending with the scope still empty gives it back", { search: "abc" }, "", "work", { scope: ["work"], remembered: null }],
    [
      "a scope chosen during the search stays when it ends",
      { search: "abc", collection: { id: "home" } },
      "",
      "work",
      { scope: undefined, remembered: null },
    ],
  ])("%s", (_name, filter, text, remembered, expected) => {
    expect(scopeForSearch(filter, text, remembered)).toEqual(expected);
  });
});
