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
import { useCallback, useEffect, useMemo, useRef } from "react";
import type { StateSnapshot } from "react-virtuoso";
import { useStore } from "zustand";
import { useAccount, useAiConsent } from "../account/account-context";
import type { Application } from "../app/application";
import { useTranslator } from "../shared/catalogue";
import { sharedScreenshotHandOver } from "../items/capture/screenshot";
import { filterKey } from "../items/filter";
import { useItemList } from "../items/item-list";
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
import { DeleteItemsDialog, DropOverlay, ManualItemDialog, UpdateNotice, useDropIn, useUpdateNotice } from "./dialogs";
import { EmptyState } from "./EmptyState";
import { HistoryList, type HistoryListHandle } from "./HistoryList";
import { listPositionOf } from "./list-position";
import { useItemsRuntime } from "../items/runtime";
import { historyPageMessages } from "./messages";
import { MultiSelectToolbar } from "./MultiSelectToolbar";
import { PlaceholderBars } from "./Placeholders";
import { HistoryRowEnvironment } from "./row/application-environment";
import { headerCheck, isRowChecked, mayDeleteSelection, multiSelectOn, selectedCount } from "./selection-summary";
import { viewportContent } from "./viewport";
import { CollectionsArea } from "./collections/CollectionsArea";
import { AddTagDialog } from "./tags/AddTagDialog";
import { useCollectionScope } from "./collections";
import { useSharingAccount } from "./collections/account";
import { SyncIssuesPanel } from "./sync-issues/SyncIssuesPanel";
// Derivation links and the source view
import { SourceView } from "./derivation";
import "./history.css";

const openChat = () => setDialogOpen("chat", true);
const openInSourceView = (itemId: string) => useViewState.setState({ sourceViewItemId: itemId });
const showCreated = (text: string, action: { label: string; onClick(): void }) => void toast.success(text, { action });

/** The panel's AI runner over its item list; none without an AI service. */
function useAiRunner(application: Application, list: ReturnType<typeof useItemList>): AiRunner | null {
  const { ai, aiConsent } = application;
  // The runner stays for the panel's lifetime; the list it writes to is always the latest.
  const latest = useRef(list);
  latest.current = list;
  return useMemo(
    () =>
      ai
        ? createAiRunner({
            ai,
            createItem: (item) => latest.current.createItem(item as CreateItem),
            refetchItems: () => latest.current.refetchItems(),
            consent: aiConsentRecheck(aiConsent),
            showError: (text) => panelToasts.error(text),
          })
        : null,
    [ai, aiConsent],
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
  const list = useItemList();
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
  const runner = useAiRunner(application, list);
  const { tagging } = useFrameEnrichment(application, useSyncEngine());
  useResultReveal({
    runner,
    items: list.items,
    bringToTop: (index, smooth) => listRef.current?.bringToTop(index, smooth),
    showCreated,
    openResult: openInSourceView,
  });
  const dropIn = useDropIn();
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

  const multiSelect = multiSelectOn(list);
  const selected = selectedCount(list);
  const content = viewportContent({
    isLoading: list.isLoading,
    isFiltering: list.isFiltering,
    itemCount: list.items.length,
    pendingScreenshotCount: pending.length,
    filter,
    chipCount: controller.chips.length,
    searchText: controller.text,
  });
  const scrollRowIntoView = useCallback((index: number) => listRef.current?.centre(index, false), []);
  const showArrivals = arrivals.status === "ready" && (arrivals.count ?? 0) > 0;
  // A required update replaces the page (after every hook above).
  if (update?.required) return <UpdateNotice update={update} />;

  return (
    <div className="history-page" data-selecting={multiSelect || undefined} {...dropIn.handlers}>
      <HistoryHeading />
      {dropIn.isDragging && <DropOverlay />}
      <div className="history-top">
        <SearchBar controller={controller} rewindHandle={<RewindHandle timeline={timeline} />} />
        <FilterChips controller={controller} />
      </div>
      <CollectionsArea collections={collections} filterState={controller.filterState} multiSelect={multiSelect} account={sharingAccount} />
      <SyncIssuesPanel sync={application.items?.sync ?? null} />
      {multiSelect && (
        <MultiSelectToolbar
          check={headerCheck(list)}
          selected={selected}
          aiConsentGranted={aiConsentGranted}
          mayDelete={mayDeleteSelection(list, collections.collections)}
          onCheckAll={list.checkAllItems}
          onChat={openChat}
          onDelete={openDelete}
        />
      )}
      <div
        className="history-viewport"
        data-arrivals={showArrivals ? "" : undefined}
        data-rewind={timelineState.phase !== "idle" ? "" : undefined}
      >
        <VerticalRail timeline={timeline} />
        {showArrivals && <ArrivalsPill count={arrivals.count!} onClear={controller.clearAll} />}
        {content.kind === "loading" ? (
          <div className="history-loading">
            <PlaceholderBars count={5} height={32} />
          </div>
        ) : content.kind === "list" ? (
          <HistoryRowEnvironment application={application} list={list} collections={collections} scrollRowIntoView={scrollRowIntoView} runner={runner}>
            <AiRunnerContext.Provider value={runner}>
              <HistoryList
                ref={listRef}
                items={list.items}
                pending={pending}
                setSize={list.allPagesLoaded ? list.items.length : -1}
                loadingMore={list.isLoadingMore}
                multiSelect={multiSelect}
                isChecked={(id) => isRowChecked(list, id)}
                onCheckedChange={list.setItemChecked}
                onEndReached={list.loadMoreItems}
                hasMore={!list.allPagesLoaded}
                restoreFrom={position.restore(key)}
                onPosition={keepPosition}
              />
            </AiRunnerContext.Provider>
          </HistoryRowEnvironment>
        ) : (
          <EmptyState
            content={content}
            onRemoveDate={() => controller.filterState.remove({ dimension: "range" })}
            onClearAll={controller.clearAll}
          />
        )}
      </div>
      <RangeBar timeline={timeline} />
      {update && <UpdateNotice update={update} />}
      <ManualItemDialog classification={tagging} />
      <SourceView />
      <DeleteItemsDialog list={list} />
      <AddTagDialog refetchItems={list.refetchItems} />
    </div>
  );
}
