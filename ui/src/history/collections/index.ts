// The collections views of the history page.
export { CollectionTabs, type CollectionTabsProps } from "./CollectionTabs";
export { selectedTab, tabsShown, useCollectionScope } from "./scope";
