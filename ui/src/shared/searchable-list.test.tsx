// The pick list's rules: the search's matches, the highlight's wrap both
// ways and its return to the first match on a new search, Enter picking the
// highlighted option and nothing on an empty list, and Escape clearing a
// search only where asked (and then going no further).
import { act, renderHook } from "@testing-library/react";
import type { KeyboardEvent } from "react";
import { describe, expect, it, vi } from "vitest";
import { useSearchableList, type SearchableListOptions } from "./searchable-list";

const OPTIONS = ["Design", "Sales", "Support", "Engineering"];

function listOf(options: Partial<SearchableListOptions<string>> = {}) {
  const pick = vi.fn();
  const hook = renderHook(() => useSearchableList({ options: OPTIONS, matches: (o, needle) => o.toLowerCase().includes(needle), pick, ...options }));
  const press = (key: string) => {
    const event = { key, preventDefault: vi.fn(), stopPropagation: vi.fn() };
    act(() => hook.result.current.onKeyDown(event as unknown as KeyboardEvent<HTMLInputElement>));
    return event;
  };
  const search = (text: string) => act(() => hook.result.current.setSearch(text));
  const highlighted = () => hook.result.current.shown[hook.result.current.at];
  return { hook, pick, press, search, highlighted };
}

describe("a searchable pick list", () => {
  it("matches a trimmed, case-blind search, and every option without one", () => {
    const { hook, search } = listOf();
    expect(hook.result.current.shown).toEqual(OPTIONS);
    search("  SU ");
    expect(hook.result.current.shown).toEqual(["Support"]);
    search("zz");
    expect([hook.result.current.shown, hook.result.current.at]).toEqual([[], -1]);
  });

  it("moves the highlight with wrap both ways; Enter picks it", () => {
    const { press, highlighted, pick } = listOf();
    expect(highlighted()).toBe("Design");
    press("ArrowUp");
    expect(highlighted()).toBe("Engineering");
    press("ArrowDown");
    press("ArrowDown");
    expect(highlighted()).toBe("Sales");
    expect(press("Enter").preventDefault).toHaveBeenCalled();
    expect(pick).toHaveBeenCalledWith("Sales");
  });

  it("goes back to the first match when the search changes, and stays inside a shorter list", () => {
    const { press, search, highlighted, pick } = listOf();
    press("ArrowUp");
    search("s");
    expect(highlighted()).toBe("Design");
    press("ArrowDown");
    press("ArrowDown");
    expect(highlighted()).toBe("Support");
    search("");
    expect(highlighted()).toBe("Design");
    search("nothing");
    press("ArrowDown");
    press("Enter");
    expect(pick).not.toHaveBeenCalled();
  });

  it.each([
    [true, "", true],
    [false, "sa", false],
  ])("Escape with escapeClears %s clears the search: %s", (escapeClears, left, held) => {
    const { hook, press, search } = listOf({ escapeClears });
    search("sa");
    const event = press("Escape");
    expect(hook.result.current.search).toBe(left);
    expect(event.stopPropagation).toHaveBeenCalledTimes(held ? 1 : 0);
    // A second Escape (the search empty, or never cleared here) is the holder's.
    expect(press("Escape").stopPropagation).toHaveBeenCalledTimes(0);
  });
});
