// The history page, the one the panel opens on, top to bottom: the hidden
// heading, the drop overlay while something is dragged over the window, the
// search bar with its chips and the rewind handle, the collection tabs with
// their panel, the place of the sync issues, the multi-select toolbar while
// items are selected, the list viewport (the rewind rail along its left edge
// while the timeline is not idle, the new-arrivals pill over the loading bars,
// an empty state or the list), the rewind range bar while the filter has a
// range, and an update's notice below it; then the manual-item, delete and
// add-tag dialogs. A required update replaces the whole page. It keeps the
// collection scope to its rules and the totals fresh, and moves focus to the
// search field whenever the
// global shortcut is pressed. It runs its rows' AI actions and brings their
// results into view, and hands its manual items to classification. Every change of the filter, and every summons
// by the shortcut, starts the list at its newest item; coming back to the
// page with the same filter finds the list where it was left.
//
// The list's pages come and go far more often than anything else on the page
// changes, so only the part that reads the list (HistoryItems: the toolbar,
// the viewport's content and the dialogs over the items) draws again when a
// page is loaded; the rest is made above it and handed down as it was.
import { memo, useCallback, useEffect, useMemo, useRef, type MutableRefObject, type ReactNode, type RefObject } from "react";
import type { StateSnapshot } from "react-virtuoso";
import { useStore } from "zustand";
import { useAccount, useAiConsent } from "../account/account-context";
import type { Application } from "../app/application";
import { useTranslator } from "../shared/catalogue";
import { sharedScreenshotHandOver, type PendingScreenshot } from "../items/capture/screenshot";
import { filterKey } from "../items/filter";
import { useItemList, type ItemList } from "../items/item-list";
import { FilterChips, SearchBar, useSearchBar, type TimelineLink } from "./search";
import { RangeBar, RewindHandle, useRewindTimeline, VerticalRail } from "./rewind";
import { useCollectionList, useHiddenArrivals, useTotalsRefresh } from "../items/view-state";
import { useApplication } from "../app/application-context";
import { setDialogOpen, useViewState } from "../app/dialog-flags";
import { toast } from "sonner";
import type { CreateItem } from "../host/item-records";
import { panelToasts } from "../items/capture/toasts";
import { AiRunnerContext, createAiRunner, useResultReveal, type AiRunner } from "./ai";
import { aiConsentRecheck, useFrameEnrichment } from "../app/enrichment";
import { useSyncEngine } from "../items/sync/provider";
import { ArrivalsPill } from "./ArrivalsPill";
import { DeleteItemsDialog, DropOverlay, ManualItemDialog, UpdateNotice, useDropIn, useUpdateNotice, type ManualItemDialogProps } from "./dialogs";
import { EmptyState } from "./EmptyState";
import { HistoryList, type HistoryListHandle, type HistoryListProps } from "./HistoryList";
import { listPositionOf } from "./list-position";
import { useItemsRuntime } from "../items/runtime";
import { historyPageMessages } from "./messages";
import { MultiSelectToolbar } from "./MultiSelectToolbar";
import { PlaceholderBars } from "./Placeholders";
import { HistoryRowEnvironment } from "./row/application-environment";
import { headerCheck, isRowChecked, mayDeleteSelection, multiSelectOn, selectedCount } from "./selection-summary";
import { viewportContent, type ViewportInput } from "./viewport";
import { CollectionsArea, type CollectionsAreaProps } from "./collections/CollectionsArea";
import { AddTagDialog } from "./tags/AddTagDialog";
import { useCollectionScope } from "./collections";
import { useSharingAccount } from "./collections/account";
import { SyncIssuesPanel } from "./sync-issues/SyncIssuesPanel";
// Derivation links and the source view
import { SourceView } from "./derivation";
import "./history.css";

/** What parts made outside HistoryItems do with the list: create an item and read the list again. */
type ListActions = ManualItemDialogProps["list"];

const openChat = () => setDialogOpen("chat", true);
const openInSourceView = (itemId: string) => useViewState.setState({ sourceViewItemId: itemId });
const showCreated = (text: string, action: { label: string; onClick(): void }) => void toast.success(text, { action });

/** The panel's AI runner over its item list (the list's latest, through `list`); none without an AI service. */
function useAiRunner(application: Application, list: ListActions): AiRunner | null {
  const { ai, aiConsent } = application;
  return useMemo(
    () =>
      ai
        ? createAiRunner({
            ai,
            createItem: (item) => list.createItem(item as CreateItem),
            refetchItems: () => list.refetchItems(),
            consent: aiConsentRecheck(aiConsent),
            showError: (text) => panelToasts.error(text),
          })
        : null,
    [ai, aiConsent, list],
  );
}
const openDelete = () => setDialogOpen("deleteItems", true);

export function HistoryPage() {
  const application = useApplication();
  // Without a command channel there is no data layer to show.
  if (!application.items) return <HistoryHeading />;
  return <HistoryPanel application={application} />;
}

function HistoryHeading() {
  const t = useTranslator(historyPageMessages);
  return <h1 className="history-visually-hidden">{t("screen.title")}</h1>;
}

function HistoryPanel({ application }: { application: Application }) {
  const { host } = application;
  const collections = useCollectionList();
  const { userId } = useAccount();
  const focusSearch = useRef<() => void>(() => undefined);
  const timeline = useRewindTimeline({ userId, onIdleAfterRelease: () => focusSearch.current() });
  const { setDateRange, openTimeline, timelineStatus, state: timelineState } = timeline;
  const axis = timelineState.gesture?.axis ?? null;
  const link = useMemo<TimelineLink>(
    () => ({ setDateRange, openTimeline, status: timelineStatus, gesture: axis ? { axis } : null }),
    [setDateRange, openTimeline, timelineStatus, axis],
  );
  const controller = useSearchBar({ timeline: link });
  focusSearch.current = () => controller.searchInput.current?.focus();
  const { filter } = controller.filterState;
  useCollectionScope(collections, controller.filterState);
  const sharingAccount = useSharingAccount();
  useTotalsRefresh(filter);
  const arrivals = useHiddenArrivals(filter);
  const pending = useStore(sharedScreenshotHandOver(), (s) => s.pending);
  const { granted: aiConsentGranted } = useAiConsent();
  const listRef = useRef<HistoryListHandle>(null);
  const { tagging } = useFrameEnrichment(application, useSyncEngine());
  const dropIn = useDropIn();
  // The list as HistoryItems last drew it, for the parts made here that act on it.
  const items = useRef<ItemList | null>(null);
  const listActions = useMemo<ListActions>(
    () => ({ createItem: (item) => items.current!.createItem(item), refetchItems: () => items.current!.refetchItems() }),
    [],
  );
  const runner = useAiRunner(application, listActions);
  // The service's update: its notice below the list or, when required, in place of the page.
  const update = useUpdateNotice();

  const { searchInput } = controller;
  useEffect(
    () =>
      host.shortcuts?.onTriggered(() => {
        listRef.current?.toTop();
        searchInput.current?.focus();
      }),
    [host, searchInput],
  );
  const key = filterKey(filter);
  // A new filter starts at the top; the filter the page opens with keeps the list's position.
  const shownKey = useRef(key);
  useEffect(() => {
    if (shownKey.current === key) return;
    shownKey.current = key;
    listRef.current?.toTop();
  }, [key]);
  const { state } = useItemsRuntime();
  const position = useMemo(() => listPositionOf(state), [state]);
  const keepPosition = useCallback((snapshot: StateSnapshot) => position.keep(shownKey.current, snapshot), [position]);
  const scrollRowIntoView = useCallback((index: number) => listRef.current?.centre(index, false), []);
  const showArrivals = arrivals.status === "ready" && (arrivals.count ?? 0) > 0;
  // A required update replaces the page (after every hook above).
  if (update?.required) return <UpdateNotice update={update} />;

  return (
    <HistoryItems
      application={application}
      items={items}
      runner={runner}
      handlers={dropIn.handlers}
      top={
        <>
          <HistoryHeading />
          {dropIn.isDragging && <DropOverlay />}
          <div className="history-top">
            <SearchBar controller={controller} rewindHandle={<RewindHandle timeline={timeline} />} />
            <FilterChips controller={controller} />
          </div>
        </>
      }
      collections={collections}
      tabs={{ collections, filterState: controller.filterState, account: sharingAccount }}
      sync={<SyncIssuesPanel sync={application.items?.sync ?? null} />}
      aiConsentGranted={aiConsentGranted}
      rewinding={timelineState.phase !== "idle"}
      rail={<VerticalRail timeline={timeline} />}
      arrivals={showArrivals ? <ArrivalsPill count={arrivals.count!} onClear={controller.clearAll} /> : null}
      shown={{ filter, pendingScreenshotCount: pending.length, chipCount: controller.chips.length, searchText: controller.text }}
      onRemoveDate={() => controller.filterState.remove({ dimension: "range" })}
      onClearAll={controller.clearAll}
      listRef={listRef}
      pending={pending}
      scrollRowIntoView={scrollRowIntoView}
      restoreFrom={position.restore(key)}
      onPosition={keepPosition}
      below={
        <>
          <RangeBar timeline={timeline} />
          {update && <UpdateNotice update={update} />}
          <ManualItemDialog list={listActions} classification={tagging} />
          <SourceView />
        </>
      }
    />
  );
}

/** The collection tabs with their panel: drawn again only when what they show changes. */
const Tabs = memo(function Tabs({ tabs, multiSelect }: { tabs: Omit<CollectionsAreaProps, "multiSelect">; multiSelect: boolean }) {
  return <CollectionsArea {...tabs} multiSelect={multiSelect} />;
});

interface HistoryItemsProps {
  application: Application;
  /** Set to the list at every draw. */
  items: MutableRefObject<ItemList | null>;
  runner: AiRunner | null;
  handlers: ReturnType<typeof useDropIn>["handlers"];
  /** The heading, the drop overlay and the search bar with its chips. */
  top: ReactNode;
  collections: ReturnType<typeof useCollectionList>;
  tabs: Omit<CollectionsAreaProps, "multiSelect">;
  sync: ReactNode;
  aiConsentGranted: boolean;
  rewinding: boolean;
  rail: ReactNode;
  arrivals: ReactNode;
  /** What the viewport's content depends on besides the list. */
  shown: Omit<ViewportInput, "isLoading" | "isFiltering" | "itemCount">;
  onRemoveDate(): void;
  onClearAll(): void;
  listRef: RefObject<HistoryListHandle>;
  pending: readonly PendingScreenshot[];
  scrollRowIntoView(index: number): void;
  restoreFrom: HistoryListProps["restoreFrom"];
  onPosition(snapshot: StateSnapshot): void;
  /** The range bar, an update's notice and the dialogs that do not read the list. */
  below: ReactNode;
}

/** The page around what reads the item list: the only part a page of items draws again. */
function HistoryItems(props: HistoryItemsProps) {
  const { application, collections, listRef } = props;
  const list = useItemList();
  props.items.current = list;
  const { runner } = props;
  useResultReveal({
    runner,
    items: list.items,
    bringToTop: (index, smooth) => listRef.current?.bringToTop(index, smooth),
    showCreated,
    openResult: openInSourceView,
  });
  const multiSelect = multiSelectOn(list);
  const selected = selectedCount(list);
  const content = viewportContent({ ...props.shown, isLoading: list.isLoading, isFiltering: list.isFiltering, itemCount: list.items.length });

  return (
    <div className="history-page" data-selecting={multiSelect || undefined} {...props.handlers}>
      {props.top}
      <Tabs tabs={props.tabs} multiSelect={multiSelect} />
      {props.sync}
      {multiSelect && (
        <MultiSelectToolbar
          check={headerCheck(list)}
          selected={selected}
          aiConsentGranted={props.aiConsentGranted}
          mayDelete={mayDeleteSelection(list, collections.collections)}
          onCheckAll={list.checkAllItems}
          onChat={openChat}
          onDelete={openDelete}
        />
      )}
      <div className="history-viewport" data-arrivals={props.arrivals ? "" : undefined} data-rewind={props.rewinding ? "" : undefined}>
        {props.rail}
        {props.arrivals}
        {content.kind === "loading" ? (
          <div className="history-loading">
            <PlaceholderBars count={5} height={32} />
          </div>
        ) : content.kind === "list" ? (
          <HistoryRowEnvironment application={application} list={list} collections={collections} scrollRowIntoView={props.scrollRowIntoView} runner={runner}>
            <AiRunnerContext.Provider value={runner}>
              <HistoryList
                ref={listRef}
                items={list.items}
                pending={props.pending}
                setSize={list.allPagesLoaded ? list.items.length : -1}
                loadingMore={list.isLoadingMore}
                multiSelect={multiSelect}
                isChecked={(id) => isRowChecked(list, id)}
                onCheckedChange={list.setItemChecked}
                onEndReached={list.loadMoreItems}
                hasMore={!list.allPagesLoaded}
                restoreFrom={props.restoreFrom}
                onPosition={props.onPosition}
              />
            </AiRunnerContext.Provider>
          </HistoryRowEnvironment>
        ) : (
          <EmptyState content={content} onRemoveDate={props.onRemoveDate} onClearAll={props.onClearAll} />
        )}
      </div>
      {props.below}
      <DeleteItemsDialog list={list} />
      <AddTagDialog refetchItems={list.refetchItems} />
    </div>
  );
}
