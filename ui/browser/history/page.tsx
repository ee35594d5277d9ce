// The history page in the application's frame on the fake host over the
// fake items service, for the browser tests (window.historyPage), mounted
// as the other frame pages are (frame-mount.tsx). The service's pages
// hold 50 items, each put together from its cursor pages, so that a long
// history loads as the list scrolls; every page read is recorded, and which of
// the page's components drew again can be asked.
import "../../src/shared/styles";
import { assembleApplication } from "../../src/app/application";
import type { ReplayRequest } from "../../src/host/contract";
import type { Channel } from "../../src/host/channel";
import { createFakeHost } from "../../src/testing/fake-host";
import { sharedScreenshotHandOver, type PendingScreenshot } from "../../src/items/capture/screenshot";
import { createFakeItems, type FakeItems } from "../../src/testing/fake-native";
import { canonicalFilter, type FilterInput, type ItemsFilter } from "../../src/items/filter";
import type { ItemsRuntime } from "../../src/items/runtime";
import type { Selection } from "../../src/items/selection";
import type { Item } from "../../src/host/item-records";
import { buildSettings } from "../../src/shared/build-settings";
import { INITIAL_VIEW_STATE, useViewState, type SharedViewState } from "../../src/app/dialog-flags";
import { mountFramed, unmountFramed } from "../frame-mount";
import { markRenders, rendersSinceMark } from "../render-count";
import { HistoryList } from "../../src/history/HistoryList";
import { FilterChips, SearchBar } from "../../src/history/search";
import { RangeBar, RewindHandle, VerticalRail } from "../../src/history/rewind";
import { CollectionsArea } from "../../src/history/collections/CollectionsArea";
import { SyncIssuesPanel } from "../../src/history/sync-issues/SyncIssuesPanel";
import { ManualItemDialog } from "../../src/history/dialogs";
import { SourceView } from "../../src/history/derivation";

export interface HistoryPageSetup {
  /** This many text items "item 1" (oldest) to "item N" (newest). */
  count?: number;
  /** Or these items, newest first. */
  items?: Array<Partial<Item>>;
}

export interface HistoryPage {
  open(setup: HistoryPageSetup): Promise<void>;
  /** The page requests the list sent, in order. */
  pageReads(): Array<{ cursor?: string }>;
  /** Stores a new text item as the capture road would. */
  create(text: string): Promise<void>;
  setFilter(filter: FilterInput): void;
  filter(): ItemsFilter;
  selection(): Selection;
  setPendingScreenshots(rows: PendingScreenshot[]): void;
  dialogs(): SharedViewState;
  triggerShortcut(): void;
  /** What the host was handed by drops, in order. */
  dropTransfers(): Array<{ text: string; html: string; files: number }>;
  /** The texts of the items the host was asked to paste, in order. */
  pastes(): Array<string | null>;
  /** Asks the source view to show an item, as a result's "Open" does. */
  showInSourceView(itemId: string): void;
  /** Marks what the page's components have now. */
  markRenders(): void;
  /** How many of the page's parts (the list, the search bar, the tabs...) were drawn since the mark, by name. */
  rendersSinceMark(): Record<string, number>;
}

declare global {
  interface Window {
    historyPage?: HistoryPage;
  }
}

/** The page's parts whose renders the tests follow. */
const PAGE_PARTS = { HistoryList, SearchBar, FilterChips, RewindHandle, RangeBar, VerticalRail, CollectionsArea, SyncIssuesPanel, ManualItemDialog, SourceView };

/** Items in one of the service's pages. */
export const PAGE_SIZE = 50;

let native: FakeItems | null = null;
let reads: Array<{ cursor?: string }> = [];
let runtime: ItemsRuntime | null = null;
let fake = createFakeHost();

/** One service page of 50, read through the fake's cursor pages. */
async function page50(invoke: Channel["invoke"], args: { request: Record<string, unknown>; filter: unknown }) {
  const items: Item[] = [];
  let cursor = args.request.cursor as string | undefined;
  let last: { nextCursor: string | null; totalCount: number };
  do {
    const limit = Math.min(16, PAGE_SIZE - items.length);
    last = await invoke("items_get_page", { request: { ...(cursor ? { cursor } : {}), limit }, filter: args.filter } as never);
    items.push(...(last as unknown as { items: Item[] }).items);
    cursor = last.nextCursor ?? undefined;
  } while (items.length < PAGE_SIZE && cursor);
  return { items, nextCursor: cursor ?? null, totalCount: last.totalCount, pagesCount: Math.ceil(last.totalCount / PAGE_SIZE) };
}

window.historyPage = {
  async open(setup) {
    unmountFramed();
    reads = [];
    useViewState.setState({ ...INITIAL_VIEW_STATE });
    sharedScreenshotHandOver().setState({ pending: [] });
    localStorage.clear();
    localStorage.setItem("tessaron.entry", JSON.stringify("local"));
    localStorage.setItem("tessaron.shortcutSetupSkipped", "true");
    native = createFakeItems({ copyAnswers: true });
    const items = setup.items ?? Array.from({ length: setup.count ?? 0 }, (_, i) => ({ text: `item ${(setup.count ?? 0) - i}` }));
    native.seed(items.length, (i) => items[items.length - 1 - i]!);
    const invoke = native.channel.invoke;
    const channel: Channel = {
      ...native.channel,
      invoke: ((cmd: string, args?: Record<string, any>) => {
        if (cmd !== "items_get_page") return invoke(cmd, args as never);
        reads.push(args!.request.cursor ? { cursor: args!.request.cursor } : {});
        return page50(invoke, args as never);
      }) as Channel["invoke"],
    };
    fake = createFakeHost();
    const application = assembleApplication({ host: fake.host, settings: buildSettings, itemsChannel: channel });
    fake.host.attachAssets?.(application.assets.assetCheck);
    runtime = await mountFramed(application, ".history-page");
  },
  pageReads: () => reads,
  async create(text) {
    await native!.channel.invoke("items_create", { item: { id: `new${Date.now()}`, source: "clipboard", text } } as never);
  },
  setFilter: (filter) => runtime!.state.setState({ filter: canonicalFilter(filter) }),
  filter: () => runtime!.state.getState().filter,
  selection: () => runtime!.state.getState().selection,
  setPendingScreenshots: (rows) => sharedScreenshotHandOver().setState({ pending: rows }),
  dialogs: () => useViewState.getState(),
  triggerShortcut: () => fake.triggerShortcut(),
  showInSourceView: (itemId) => useViewState.setState({ sourceViewItemId: itemId }),
  markRenders,
  rendersSinceMark: () => rendersSinceMark(PAGE_PARTS),
  pastes: () => fake.callsTo("clipboard.paste").map(([request]) => (request as ReplayRequest).copiedContent.text ?? null),
  dropTransfers: () =>
    fake.callsTo("clipboard.dropTransfer").map(([transfer]) => {
      const data = transfer as DataTransfer;
      return { text: data.getData("text/plain"), html: data.getData("text/html"), files: data.files.length };
    }),
};
document.body.dataset.ready = "true";
