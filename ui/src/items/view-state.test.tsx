import { notifyManager } from "@tanstack/react-query";
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { canonicalFilter, type FilterInput } from "./filter";
import { fakeRuntime, tick } from "../testing/fake-runtime";
import {
  useCollectionList,
  useEarliestItemDate,
  useFilterOptionsList,
  useFilterState,
  useHiddenArrivals,
  useItemLoader,
  useItemTotals,
  useTagList,
  useTotalsRefresh,
} from "./view-state";

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 1) });
  notifyManager.setScheduler(queueMicrotask);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("totals", () => {
  it.each<[string, FilterInput, unknown, number]>([
    ["a touch while the filter is its scope: no read", { collection: "default" }, { kind: "touch", itemIds: ["a"] }, 0],
    ["a touch while a search narrows it: read again", { search: "copy" }, { kind: "touch", itemIds: ["a"] }, 1],
    ["a delete: read again", {}, { kind: "delete", itemIds: ["a"] }, 1],
  ])("%s", async (_name, filter, notice, reads) => {
    const { native, wrapper } = fakeRuntime({ filter });
    native.seed(3);
    const view = renderHook(
      () => {
        useTotalsRefresh(filter);
        return useItemTotals(filter);
      },
      { wrapper },
    );
    await tick();
    expect(view.result.current).toEqual({ status: "ready", totalCount: 3 });
    native.calls.length = 0;
    native.emit(notice);
    await tick(1000);
    expect(native.callsTo("items_get_total")).toHaveLength(reads);
  });

  it("a failure reads as unavailable without a retry; disabled is idle", async () => {
    const { native, wrapper } = fakeRuntime();
    native.fail("items_get_total", { status: null, message: "locked" });
    const view = renderHook(({ on }) => useItemTotals({}, on), { wrapper, initialProps: { on: false } });
    expect(view.result.current.status).toBe("idle");
    view.rerender({ on: true });
    await tick(5000);
    expect(view.result.current.status).toBe("unavailable");
    expect(native.callsTo("items_get_total")).toHaveLength(1);
  });
});

describe("the earliest date and one item", () => {
  it("is empty without items, ready after a create notice, and not read again on a touch", async () => {
    const { native, wrapper } = fakeRuntime();
    const view = renderHook(() => useEarliestItemDate(), { wrapper });
    await tick();
    expect(view.result.current).toEqual({ createdAt: null, status: "empty" });
    const [first] = native.seed(1);
    native.emit({ kind: "upsert", itemIds: [first!.id] });
    await tick(250);
    expect(view.result.current).toEqual({ createdAt: first!.createdAt, status: "ready" });
    native.emit({ kind: "touch", itemIds: [first!.id] });
    await tick(1000);
    expect(native.callsTo("items_get_earliest")).toHaveLength(2);
  });

  it("tells a missing item from a failure, and retry reads again", async () => {
    const { native, wrapper } = fakeRuntime();
    const view = renderHook(({ id }) => useItemLoader(id), { wrapper, initialProps: { id: null as string | null } });
    expect(view.result.current.status).toBe("idle");
    view.rerender({ id: "missing" });
    await tick();
    expect(view.result.current.status).toBe("notFound");
    native.fail("items_get_item", { status: null, message: "locked" });
    act(() => view.result.current.retry());
    await tick();
    expect(view.result.current.status).toBe("error");
    const [item] = native.seed(1);
    native.answer("items_get_item", () => item);
    act(() => view.result.current.retry());
    await tick();
    expect(view.result.current).toMatchObject({ status: "loaded", item: { id: item!.id } });
  });
});

describe("the filter state", () => {
  it("stores the canonical form after every edit", async () => {
    const { wrapper } = fakeRuntime();
    const view = renderHook(() => useFilterState(), { wrapper });
    const f = () => view.result.current;
    act(() => f().addTag("b"));
    act(() => f().addTag("a"));
    act(() => f().addTag("b"));
    act(() => f().addType("video"));
    act(() => f().addType("link"));
    act(() => f().addSource({ kind: "app", id: "x" }));
    act(() => f().setSearch("hi"));
    act(() => f().setRange({ since: "2026-01-01T00:00:00.000Z" }));
    act(() => f().setCollections(["k", "c", "k"]));
    expect(JSON.stringify(f().filter)).toBe(
      '{"search":"hi","tags":["a","b"],"sources":[{"kind":"app","id":"x"}],"types":["link"],' +
        '"range":{"since":"2026-01-01T00:00:00.000Z"},"collections":[{"id":"c"},{"id":"k"}]}',
    );
    act(() => f().remove({ dimension: "collection", value: "c" }));
    expect(f().filter.collection).toEqual({ id: "k" });
    act(() => f().remove({ dimension: "tags", value: "a" }));
    act(() => f().remove({ dimension: "sources", value: { kind: "app", id: "x" } }));
    act(() => f().setRange(null));
    expect(JSON.stringify(f().filter)).toBe('{"search":"hi","tags":["b"],"types":["link"],"collection":{"id":"k"}}');
    act(() => f().reset());
    expect(f().filter).toEqual({ collection: { id: "k" } });
    expect(f().isActive).toBe(true);
    act(() => f().setCollections([]));
    expect(f().isActive).toBe(false);
  });
});

describe("hidden arrivals", () => {
  it("takes a mark when the filter starts narrowing its scope, keeps it while the search changes, and counts new hidden items", async () => {
    const { native, runtime, wrapper } = fakeRuntime({ filter: { collection: "default" } });
    native.seed(2);
    const view = renderHook(() => useHiddenArrivals(runtime.state.getState().filter), { wrapper });
    const setFilter = (filter: FilterInput) => act(() => runtime.state.setState({ filter: canonicalFilter(filter) }));
    await tick();
    expect(view.result.current.status).toBe("idle");
    setFilter({ collection: "default", search: "needle" });
    view.rerender();
    await tick();
    expect(view.result.current).toEqual({ count: 0, status: "ready" });
    native.seed(3);
    native.emit({ kind: "upsert", itemIds: ["item00000004"] });
    await tick(250);
    expect(view.result.current).toEqual({ count: 3, status: "ready" });
    setFilter({ collection: "default", search: "needles" });
    view.rerender();
    await tick();
    expect(native.callsTo("items_arrival_mark")).toHaveLength(1);
    setFilter({ collection: "k", search: "needles" });
    view.rerender();
    await tick();
    expect(native.callsTo("items_arrival_mark")).toHaveLength(2);
  });

  it("is unavailable when the mark cannot be taken", async () => {
    const { native, wrapper } = fakeRuntime();
    native.fail("items_arrival_mark", { status: null, message: "locked" });
    const view = renderHook(() => useHiddenArrivals({ search: "x" }), { wrapper });
    await tick();
    expect(view.result.current.status).toBe("unavailable");
  });
});

describe("filter options", () => {
  it("joins pages without duplicate ids and loads more only while a cursor remains", async () => {
    const { native, wrapper } = fakeRuntime();
    const option = (id: string) => ({ id, label: id, count: 1, iconPng: null });
    native.answer("items_get_filter_options", ({ request }) =>
      request.cursor === undefined
        ? { options: [option("a"), option("b")], selected: [option("a")], nextCursor: "next", totalOptions: 3 }
        : { options: [option("b"), option("c")], selected: [], nextCursor: null, totalOptions: 3 },
    );
    const view = renderHook(() => useFilterOptionsList({ dimension: "tags", collection: "k", search: "", selected: ["a"] }), { wrapper });
    await tick();
    expect(view.result.current).toMatchObject({ status: "ready", hasMore: true, totalOptions: 3, selected: [option("a")] });
    act(() => view.result.current.loadMore());
    await tick();
    expect(view.result.current.options.map((o) => o.id)).toEqual(["a", "b", "c"]);
    expect(view.result.current.hasMore).toBe(false);
    expect(native.callsTo("items_get_filter_options").map((a) => a.request)).toEqual([
      { dimension: "tags", collection: "k", selected: ["a"] },
      { dimension: "tags", collection: "k", selected: ["a"], cursor: "next" },
    ]);
  });
});

describe("collections and tags", () => {
  it.each([
    ["only spaces", "   "],
    ["101 characters", "x".repeat(101)],
  ])("a collection named with %s is not created", async (_name, name) => {
    const { native, wrapper } = fakeRuntime();
    const view = renderHook(() => useCollectionList(), { wrapper });
    await tick();
    await act(async () => expect(await view.result.current.create(name)).toBeNull());
    expect(native.callsTo("items_create_collection")).toEqual([]);
  });

  it("creates a trimmed blue collection with a 21-character id, then reads the list and totals again", async () => {
    const { native, wrapper } = fakeRuntime();
    const view = renderHook(
      () => {
        useItemTotals({});
        return useCollectionList();
      },
      { wrapper },
    );
    await tick();
    native.calls.length = 0;
    await act(() => view.result.current.create(" Work ", undefined, "star"));
    await tick();
    const [sent] = native.callsTo("items_create_collection");
    expect(sent!.request).toMatchObject({ name: "Work", color: "blue", icon: "star" });
    expect(sent!.request.id).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(native.calls.map((c) => c.cmd).sort()).toEqual(["items_create_collection", "items_get_total", "items_list_collections"]);
    expect(view.result.current.collections.map((c) => c.name)).toEqual(["Work"]);
  });

  it("a tag needs a name; creating one attaches it and reads the list again", async () => {
    const { native, wrapper } = fakeRuntime();
    const [item] = native.seed(1);
    const view = renderHook(() => useTagList(), { wrapper });
    await tick();
    await act(() => expect(view.result.current.createTag({ itemId: item!.id, tagName: "  " })).rejects.toThrow("Tag name is required"));
    await act(() => view.result.current.createTag({ itemId: item!.id, tagName: " work " }));
    await tick();
    expect(native.callsTo("items_attach_tag")).toEqual([{ itemId: item!.id, tagName: "work" }]);
    expect(view.result.current.tags).toEqual([{ name: "work" }]);
  });
});
