// The search bar and the chips bar over the fake native items, above a plain
// list of the matching items, for the browser tests (window.searchPage). The
// page records every command with its time and the time of the last input.
import "../../src/shared/styles";
import { useEffect } from "react";
import { createRoot } from "react-dom/client";
import { createFakeHost } from "../../src/testing/fake-host";
import type { Channel } from "../../src/host/channel";
import { createItemsClient } from "../../src/items/client";
import { createFakeItems } from "../../src/testing/fake-native";
import { canonicalFilter, type FilterInput, type ItemsFilter } from "../../src/items/filter";
import { useItemList } from "../../src/items/item-list";
import { createItemsRuntime, ItemsProvider, type ItemsRuntime } from "../../src/items/runtime";
import { FilterChips, SearchBar, useSearchBar } from "../../src/history/search";
import { createItemStore } from "../../src/items/store";

export interface SearchPageCall {
  cmd: string;
  args: Record<string, any>;
  at: number;
}

export interface SearchPageSetup {
  /** Items to store: each with its text, tags, type and source application. */
  items?: Array<{ text: string; tags?: string[]; contentType?: string; app?: string; collection?: string }>;
  /** Collections to create first, by id and name. */
  collections?: Array<{ id: string; name: string }>;
  filter?: FilterInput;
}

export interface SearchPage {
  open(setup: SearchPageSetup): Promise<void>;
  /** Opens the page over the real items service, reached through window.nativeInvoke. */
  openNative(): Promise<void>;
  /**
   * Types `term` as `type` does and answers the milliseconds from its last
   * character to the first rows of its search drawn, then empties the search
   * and waits for the unfiltered list again.
   */
  timeSearch(term: string, gap: number): Promise<{ afterLastKey: number; rows: number }>;
  calls(cmd?: string): SearchPageCall[];
  /** The time of the last input event in the page (performance.now()). */
  lastInputAt(): number;
  /**
   * Types `text` into the input `selector` names, one character every `gap`
   * ms, as the page's own timers pace it (no round trip to the test between
   * keys); answers when the last character is in.
   */
  type(selector: string, text: string, gap: number): Promise<void>;
  filter(): ItemsFilter;
  setFilter(filter: FilterInput): void;
  /** Holds the answers of a command of the fake items until `release`. */
  hold(cmd: string): void;
  release(cmd: string): void;
}

declare global {
  interface Window {
    searchPage?: SearchPage;
    nativeInvoke?: (cmd: string, args: unknown) => Promise<unknown>;
  }
}

const element = document.getElementById("root")!;
const recorded: SearchPageCall[] = [];
let lastInput = 0;
document.addEventListener("input", () => (lastInput = performance.now()), true);
let runtime: ItemsRuntime | null = null;
let fake: ReturnType<typeof createFakeItems> | null = null;
const releases = new Map<string, () => void>();

function Page() {
  const controller = useSearchBar();
  const list = useItemList();
  useEffect(() => {
    document.body.dataset.ready = "";
  }, []);
  return (
    <main style={{ padding: 16, width: 420 }}>
      <SearchBar controller={controller} />
      <FilterChips controller={controller} />
      <ol className="rows" data-loading={list.isLoading || list.isFiltering ? "" : undefined}>
        {list.items.map((item) => (
          <li key={item.id}>{item.text}</li>
        ))}
      </ol>
    </main>
  );
}

function mount(channel: Channel, filter: FilterInput = {}) {
  const client = createItemsClient(channel);
  const store = createItemStore({ client, localAssets: createFakeHost().host.localAssets! });
  runtime = createItemsRuntime({ store });
  runtime.state.setState({ filter: canonicalFilter(filter) });
  recorded.length = 0;
  createRoot(element).render(
    <ItemsProvider runtime={runtime}>
      <Page />
    </ItemsProvider>,
  );
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const rows = () => [...element.querySelectorAll(".rows li")];
const settled = () => element.querySelector(".rows:not([data-loading])") !== null;

window.searchPage = {
  async openNative() {
    const native = createFakeItems();
    mount({
      ...native.channel,
      invoke: ((cmd: string, args?: Record<string, unknown>) => window.nativeInvoke!(cmd, args ?? {})) as Channel["invoke"],
    });
    while (rows().length === 0) await nextFrame();
  },
  async timeSearch(term, gap) {
    await window.searchPage!.type(".search-input", term, gap);
    const typed = lastInput;
    // Drawn: the filter holds the term and the list no longer shows the rows of the filter before it.
    const shows = (search: string | undefined) => runtime!.state.getState().filter.search === search && settled();
    while (!shows(term)) await nextFrame();
    const drawn = performance.now();
    const count = rows().length;
    await window.searchPage!.type(".search-input", "", gap);
    while (!(shows(undefined) && rows().length > 0)) await nextFrame();
    return { afterLastKey: drawn - typed, rows: count };
  },
  async open(setup) {
    const native = (fake = createFakeItems({ copyAnswers: true }));
    const invoke = native.channel.invoke;
    const channel: Channel = {
      ...native.channel,
      invoke: ((cmd: string, args?: Record<string, unknown>) => {
        recorded.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})), at: performance.now() });
        return invoke(cmd, args);
      }) as Channel["invoke"],
    };
    const client = createItemsClient(channel);
    for (const c of setup.collections ?? []) await client.collections.createCollection({ id: c.id, name: c.name, color: "green", icon: "star" });
    const items = setup.items ?? [];
    native.seed(items.length, (i) => {
      const item = items[i]!;
      return {
        text: item.text,
        tags: [...(item.tags ?? [])].sort(),
        contentType: (item.contentType ?? "text") as never,
        sourceApp: item.app ? { id: item.app, name: item.app.split(".").pop()!, iconPng: null } : null,
        collectionId: item.collection ?? null,
      };
    });
    mount(channel, setup.filter);
  },
  calls: (cmd) => recorded.filter((call) => cmd === undefined || call.cmd === cmd),
  lastInputAt: () => lastInput,
  async type(selector, text, gap) {
    const input = document.querySelector<HTMLInputElement>(selector)!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    input.focus();
    // An empty text is one keystroke that empties the field.
    for (let i = text === "" ? 0 : 1; i <= text.length; i++) {
      setValue.call(input, text.slice(0, i));
      input.dispatchEvent(new Event("input", { bubbles: true }));
      if (i < text.length) await new Promise((resolve) => setTimeout(resolve, gap));
      lastInput = performance.now();
    }
  },
  filter: () => runtime!.state.getState().filter,
  setFilter: (filter) => runtime!.state.setState({ filter: canonicalFilter(filter) }),
  hold: (cmd) => void releases.set(cmd, fake!.hold(cmd as never)),
  release(cmd) {
    releases.get(cmd)?.();
    releases.delete(cmd);
  },
};
