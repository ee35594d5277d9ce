// The history page, the one the panel opens on, top to bottom: the hidden
// heading, the drop overlay while something is dragged over the window, the
// search bar with its chips, the collection tabs with their panel, the
// places of the sync issues and the rewind rail, the multi-select toolbar
// while items are selected, the list viewport (the new-arrivals pill over the
// loading bars, an empty state or the list) and an update's notice below it;
// then the manual-item, delete and add-tag dialogs. A required update
// replaces the whole page. It keeps the collection scope to its rules and
// the totals fresh, and moves focus to the search field whenever the
// global shortcut is pressed. Every change of the filter, and every summons
// by the shortcut, starts the list at its newest item.
import { useCallback, useEffect, useRef } from "react";
import { useStore } from "zustand";
import { useAiConsent } from "../account/account-context";
import type { Application } from "../app/application";
import { useTranslator } from "../shared/catalogue";
import { sharedScreenshotHandOver } from "../items/capture/screenshot";
import { filterKey } from "../items/filter";
import { useItemList } from "../items/item-list";
import { FilterChips, SearchBar, useSearchBar } from "./search";
import { useCollectionList, useHiddenArrivals, useTotalsRefresh } from "../items/view-state";
import { useApplication } from "../app/application-context";
import { setDialogOpen } from "../app/dialog-flags";
import { ArrivalsPill } from "./ArrivalsPill";
import { DeleteItemsDialog, DropOverlay, ManualItemDialog, UpdateNotice, useDropIn, useUpdateNotice } from "./dialogs";
import { EmptyState } from "./EmptyState";
import { HistoryList, type HistoryListHandle } from "./HistoryList";
import { historyPageMessages } from "./messages";
import { MultiSelectToolbar } from "./MultiSelectToolbar";
import { PlaceholderBars } from "./Placeholders";
import { HistoryRowEnvironment } from "./row-environment";
import { headerCheck, isRowChecked, mayDeleteSelection, multiSelectOn, selectedCount } from "./selection-summary";
import { viewportContent } from "./viewport";
import { CollectionsArea } from "./collections/CollectionsArea";
import { AddTagDialog } from "./tags/AddTagDialog";
import { useCollectionScope } from "./collections";
import { useSharingAccount } from "./collections/account";
import "./history.css";

// Places of the parts of the page that are not built yet. Each draws
// nothing until its part lands here.
/** The panel of records the cloud refused, shown while it has any. */
function SyncIssuesPlace() {
  return null;
}
/** The vertical rewind rail, shown while the timeline is not idle. */
function RewindRailPlace() {
  return null;
}
/** The source view of a derived item. */
function SourceViewPlace() {
  return null;
}

const openChat = () => setDialogOpen("chat", true);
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
  const controller = useSearchBar();
  const { filter } = controller.filterState;
  useCollectionScope(collections, controller.filterState);
  const sharingAccount = useSharingAccount();
  useTotalsRefresh(filter);
  const arrivals = useHiddenArrivals(filter);
  const pending = useStore(sharedScreenshotHandOver(), (s) => s.pending);
  const { granted: aiConsentGranted } = useAiConsent();
  const listRef = useRef<HistoryListHandle>(null);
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
  useEffect(() => listRef.current?.toTop(), [key]);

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
        <SearchBar controller={controller} />
        <FilterChips controller={controller} />
      </div>
      <CollectionsArea collections={collections} filterState={controller.filterState} multiSelect={multiSelect} account={sharingAccount} />
      <SyncIssuesPlace />
      <RewindRailPlace />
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
      <div className="history-viewport" data-arrivals={showArrivals ? "" : undefined}>
        {showArrivals && <ArrivalsPill count={arrivals.count!} onClear={controller.clearAll} />}
        {content.kind === "loading" ? (
          <div className="history-loading">
            <PlaceholderBars count={5} height={32} />
          </div>
        ) : content.kind === "list" ? (
          <HistoryRowEnvironment application={application} list={list} collections={collections} scrollRowIntoView={scrollRowIntoView}>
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
            />
          </HistoryRowEnvironment>
        ) : (
          <EmptyState
            content={content}
            onRemoveDate={() => controller.filterState.remove({ dimension: "range" })}
            onClearAll={controller.clearAll}
          />
        )}
      </div>
      {update && <UpdateNotice update={update} />}
      <ManualItemDialog />
      <SourceViewPlace />
      <DeleteItemsDialog list={list} />
      <AddTagDialog refetchItems={list.refetchItems} />
    </div>
  );
}
