import { notifyManager } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FilterInput } from "../../items/filter";
import { fakeRuntime, tick } from "../../testing/fake-runtime";
import { useSearchBar } from "./controller";

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 1) });
  notifyManager.setScheduler(queueMicrotask);
});
afterEach(() => vi.useRealTimers());

function searchBar(filter: FilterInput = {}) {
  const { runtime, wrapper } = fakeRuntime({ filter });
  const filters: unknown[] = [];
  runtime.state.subscribe((s, was) => s.filter !== was.filter && filters.push(s.filter));
  const view = renderHook(() => useSearchBar(), { wrapper });
  const type = (text: string) => act(() => view.result.current.typeText(text));
  return { runtime, view, filters, type };
}

describe("the search bar's state", () => {
  it("typing quickly sets the filter once, 100 ms after the last key", async () => {
    const { view, filters, type } = searchBar();
    await type("a");
    await tick(50);
    await type("ab");
    await tick(50);
    await type("abc");
    await tick(99);
    expect(filters).toEqual([]);
    expect(view.result.current.text).toBe("abc");
    await tick(1);
    expect(filters).toEqual([{ search: "abc" }]);
  });

  it("Clear all cancels a pending search and gives back the collection the search widened away from", async () => {
    const { runtime, view, type } = searchBar({ collection: "work", tags: ["red"] });
    await type("note");
    await tick(100);
    expect(runtime.state.getState().filter).toEqual({ search: "note", tags: ["red"] });
    await type("notes");
    await act(() => view.result.current.clearAll());
    await tick(500);
    expect(runtime.state.getState().filter).toEqual({ collection: { id: "work" } });
    expect(view.result.current.text).toBe("");
  });

  it("Clear all removes a scope of several collections", async () => {
    const { runtime, view } = searchBar({ collections: ["a", "b"], types: ["code"] });
    await act(() => view.result.current.clearAll());
    expect(runtime.state.getState().filter).toEqual({});
  });

  it("a search changed elsewhere replaces the text and drops the keystrokes still waiting", async () => {
    const { runtime, view, type } = searchBar({ search: "old" });
    expect(view.result.current.text).toBe("old");
    await type("olde");
    await act(() => runtime.state.setState({ filter: {} }));
    await tick(500);
    expect(view.result.current.text).toBe("");
    expect(runtime.state.getState().filter).toEqual({});
  });

  it("the date view is seeded from the stored range; the menu remembers the picker last left", async () => {
    const range = { since: "2026-05-02T03:04:05.678Z" };
    const { view } = searchBar({ range });
    await act(() => view.result.current.openView("sources"));
    await act(() => view.result.current.typePickerText("edit"));
    await act(() => view.result.current.openView("menu"));
    expect(view.result.current.lastPicker).toBe("sources");
    expect(view.result.current.pickerText).toBe("");
    await act(() => view.result.current.openView("date"));
    expect(view.result.current.draft.original).toEqual(range);
    expect(view.result.current.draft.from.edited).toBe(false);
  });
});
