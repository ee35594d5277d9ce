// The collection tabs under jsdom: the scope's corrections, which tab is
// selected, the wheel and key rules of the strip, and the tabs drawn over
// the fake items service with their badges and counts.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { canonicalFilter, type FilterInput } from "../../items/filter";
import { useCollectionList, useFilterState, useTotalsRefresh } from "../../items/view-state";
import { fakeRuntime, tick } from "../../testing/fake-runtime";
import { CollectionsArea } from "./CollectionsArea";
import { scopeCorrection, selectedTab, tabsShown, useCollectionScope } from "./scope";
import { tabKeyTarget, wheelScroll } from "./CollectionTabs";

const f = (input: FilterInput) => canonicalFilter(input);
const SIGNED_OUT = { signedIn: false, email: null, enterprise: null, hasEnterpriseSummary: false };

describe("the scope's corrections", () => {
  it.each<[string, FilterInput, Parameters<typeof scopeCorrection>[1], ReturnType<typeof scopeCorrection>]>([
    ["unsupported: a scope is removed", { collection: { id: "work" } }, { supported: false, loadedIds: null, first: true }, "clear"],
    ["unsupported: no scope, nothing", { search: "x" }, { supported: false, loadedIds: null, first: true }, "none"],
    ["first time supported, empty scope: Inbox", {}, { supported: true, loadedIds: null, first: true }, "inbox"],
    ["later, empty scope (a search's): kept", {}, { supported: true, loadedIds: ["work"], first: false }, "none"],
    ["first time, a scope already set: kept", { collection: { id: "work" } }, { supported: true, loadedIds: null, first: true }, "none"],
    ["a collection that is gone: Inbox", { collection: { id: "gone" } }, { supported: true, loadedIds: ["work"], first: false }, "inbox"],
    ["gone, but the list not loaded yet: wait", { collection: { id: "gone" } }, { supported: true, loadedIds: null, first: false }, "none"],
    ["Inbox itself names no collection: kept", { collection: { id: "default" } }, { supported: true, loadedIds: [], first: false }, "none"],
    ["several, one gone: left to the user", { collections: [{ id: "a" }, { id: "gone" }] }, { supported: true, loadedIds: ["a"], first: false }, "none"],
  ])("%s", (_name, filter, facts, want) => {
    expect(scopeCorrection(f(filter), facts)).toBe(want);
  });

  it.each<[FilterInput, string]>([
    [{}, "default"],
    [{ search: "x" }, "all"],
    [{ search: "x", collection: { id: "work" } }, "work"],
    [{ collection: { id: "work" } }, "work"],
    [{ collections: [{ id: "a" }, { id: "b" }] }, "default"],
  ])("the selected tab of %j is %s", (filter, want) => {
    expect(selectedTab(f(filter))).toBe(want);
  });

  it("the tabs hide with several collections in the scope, in multi-select mode, or unsupported", () => {
    expect(tabsShown(f({ collection: { id: "a" } }), true, false)).toBe(true);
    expect(tabsShown(f({ collections: [{ id: "a" }, { id: "b" }] }), true, false)).toBe(false);
    expect(tabsShown(f({}), true, true)).toBe(false);
    expect(tabsShown(f({}), false, false)).toBe(false);
  });
});

describe("the strip's wheel and keys", () => {
  const strip = { scrollLeft: 100, scrollWidth: 1000, clientWidth: 300 };
  const wheel = (deltaY: number, change: Partial<WheelEvent> = {}) => ({ deltaX: 0, deltaY, deltaMode: 0, shiftKey: false, ctrlKey: false, ...change });
  it.each<[string, ReturnType<typeof wheel>, number | null]>([
    ["pixels", wheel(40), 140],
    ["lines count 16 px", wheel(3, { deltaMode: 1 }), 148],
    ["a page is the strip's width", wheel(1, { deltaMode: 2 }), 400],
    ["held at the start", wheel(-500), 0],
    ["held at the end", wheel(5000), 700],
    ["Shift leaves it to the page", wheel(40, { shiftKey: true }), null],
    ["Ctrl leaves it to the page", wheel(40, { ctrlKey: true }), null],
    ["a mostly sideways wheel is not taken", wheel(10, { deltaX: 20 }), null],
  ])("%s", (_name, event, want) => {
    expect(wheelScroll(event, strip)).toBe(want);
  });

  it.each<[string, number, number | null]>([
    ["ArrowRight", 3, 0],
    ["ArrowRight", 1, 2],
    ["ArrowLeft", 0, 3],
    ["Home", 2, 0],
    ["End", 0, 3],
    ["Enter", 1, null],
  ])("%s from %i of 4 goes to %s", (key, at, want) => {
    expect(tabKeyTarget(key, at, 4)).toBe(want);
  });
});

function Tabs({ multiSelect = false }: { multiSelect?: boolean }) {
  const collections = useCollectionList();
  const filterState = useFilterState();
  useCollectionScope(collections, filterState);
  useTotalsRefresh(filterState.filter);
  return <CollectionsArea collections={collections} filterState={filterState} multiSelect={multiSelect} account={SIGNED_OUT} />;
}

describe("the tabs over the items service", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function setUp() {
    const world = fakeRuntime();
    await world.native.channel.invoke("items_create_collection", { request: { id: "work", name: "Work", color: "amber", icon: "briefcase" } } as never);
    await world.native.channel.invoke("items_create_collection", {
      request: { id: "team", name: "Team notes", visibility: "shared", members: [] },
    } as never);
    world.native.seed(3, (i) => ({ text: `work ${i}`, collectionId: "work" }));
    world.native.seed(2, (i) => ({ text: `inbox ${i}` }));
    render(<Tabs />, { wrapper: world.wrapper });
    await tick(300);
    await tick(300);
    return world;
  }
  const tab = (name: RegExp) => screen.getByRole("tab", { name });

  it("starts on Inbox, lists each collection with its count, and a shared one with its badge", async () => {
    const { runtime } = await setUp();
    expect(runtime.state.getState().filter).toEqual({ collection: { id: "default" } });
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["Inbox2", "Work3", "Team notesTeam0"]);
    expect(tab(/^Inbox/)).toHaveAttribute("aria-selected", "true");
    // Only the selected tab is in the tab order.
    expect(tabs.map((t) => t.tabIndex)).toEqual([0, -1, -1]);
  });

  it("a narrowing filter shows matching over total, and a search adds All over the whole history", async () => {
    const { runtime } = await setUp();
    fireEvent.click(tab(/^Work/));
    act(() => runtime.state.setState({ filter: f({ collection: { id: "work" }, search: "work 1" }) }));
    await tick(300);
    const work = tab(/^Work/);
    expect(within(work).getByLabelText("1 of 5 items match")).toHaveTextContent("1 / 5");
    expect(tab(/^Inbox/)).toHaveTextContent("0 / 5");
    act(() => runtime.state.setState({ filter: f({ search: "work" }) }));
    await tick(300);
    expect(tab(/^All/)).toHaveAttribute("aria-selected", "true");
    expect(tab(/^All/)).toHaveTextContent("3 / 5");
    fireEvent.click(tab(/^Inbox/));
    expect(runtime.state.getState().filter).toEqual({ search: "work", collection: { id: "default" } });
  });

  it("a count that cannot be read shows a dash with its reason", async () => {
    const world = fakeRuntime();
    world.native.fail("items_get_total", { message: "broken", status: 500 });
    render(<Tabs />, { wrapper: world.wrapper });
    await tick(300);
    expect(within(tab(/^Inbox/)).getByLabelText("Count unavailable")).toHaveTextContent("–");
  });

  it("keys move focus with wrap, and the collection deleted under the scope gives Inbox back", async () => {
    const { runtime, store, native } = await setUp();
    fireEvent.click(tab(/^Team notes/));
    tab(/^Team notes/).focus();
    fireEvent.keyDown(tab(/^Team notes/), { key: "ArrowRight" });
    expect(document.activeElement).toBe(tab(/^Inbox/));
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    expect(document.activeElement).toBe(tab(/^Team notes/));
    await act(() => store.collections.deleteCollection("team"));
    // The items service announces the change.
    act(() => native.emit({ kind: "reset" }));
    await tick(1000);
    expect(runtime.state.getState().filter).toEqual({ collection: { id: "default" } });
    expect(screen.queryByRole("tab", { name: /^Team notes/ })).toBeNull();
  });
});
