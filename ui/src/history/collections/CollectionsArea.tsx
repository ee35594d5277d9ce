// The history page's collections area: the tabs (while they show; in
// multi-select mode they are hidden in place) and the collections panel
// their New collection button opens.
import { useRef, useState } from "react";
import type { CollectionList, FilterState } from "../../items/view-state";
import { CollectionsPanel } from "./CollectionsPanel";
import { CollectionTabs } from "./CollectionTabs";
import { selectedTab, tabsShown } from "./scope";
import type { SharingAccount } from "./sharing";
import { INBOX_ID } from "../search/CollectionsPicker";

export interface CollectionsAreaProps {
  collections: CollectionList;
  filterState: FilterState;
  multiSelect: boolean;
  account: SharingAccount;
}

export function CollectionsArea({ collections, filterState, multiSelect, account }: CollectionsAreaProps) {
  const newButton = useRef<HTMLButtonElement>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  if (!tabsShown(filterState.filter, collections.supported, false)) return null;
  const selected = selectedTab(filterState.filter);
  // In multi-select mode the tabs are hidden but keep their room, so that ticking a row moves no row.
  return (
    <CollectionTabs
      hidden={multiSelect}
      filter={filterState.filter}
      collections={collections.collections}
      hasEnterpriseSummary={account.hasEnterpriseSummary}
      setScope={filterState.setCollections}
      onNewCollection={() => setPanelOpen((open) => !open)}
      newButton={newButton}
      panelOpen={panelOpen}
    >
      <CollectionsPanel
        open={panelOpen}
        onClose={(returnFocus) => {
          setPanelOpen(false);
          if (returnFocus) newButton.current?.focus();
        }}
        anchor={newButton}
        list={collections}
        account={account}
        current={selected === "all" ? INBOX_ID : selected}
        filter={filterState.filter}
        setScope={filterState.setCollections}
      />
    </CollectionTabs>
  );
}
