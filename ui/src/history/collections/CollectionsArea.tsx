// The history page's collections area: the tabs (while they show) and the
// collections panel their New collection button opens.
import { useRef, useState } from "react";
import type { CollectionList, FilterState } from "../../items/view-state";
import { CollectionTabs } from "./CollectionTabs";
import { tabsShown } from "./scope";

export interface CollectionsAreaProps {
  collections: CollectionList;
  filterState: FilterState;
  multiSelect: boolean;
}

export function CollectionsArea({ collections, filterState, multiSelect }: CollectionsAreaProps) {
  const newButton = useRef<HTMLButtonElement>(null);
  const [, setPanelOpen] = useState(false);
  if (!tabsShown(filterState.filter, collections.supported, multiSelect)) return null;
  return (
    <CollectionTabs
      filter={filterState.filter}
      collections={collections.collections}
      hasEnterpriseSummary={false}
      setScope={filterState.setCollections}
      onNewCollection={() => setPanelOpen((open) => !open)}
      newButton={newButton}
    />
  );
}
