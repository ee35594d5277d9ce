// Texts of the history page: its heading and the list's name, the pending
// screenshot rows (history), and the empty states, the new-arrivals pill,
// the selected count and the multi-select toolbar (uikit).
import { defineCatalogue } from "../shared/catalogue";

export const historyPageMessages = defineCatalogue("history", {
  "screen.title": "Clipboard history",
  "screen.label": "Item history",
  "screenshot.pendingSave": "Saving screenshot…",
  "screenshot.pendingExtract": "Extracting text…",
  "screenshot.pendingDescribe": "Describing image…",
});

export const historyUikitMessages = defineCatalogue("uikit", {
  "filters.empty.title": "{count, plural, one {No items match # filter} other {No items match # filters}}",
  "filters.empty.description": "Try removing a filter or clearing them all to see more items.",
  "filters.empty.remove": "Remove {filter}",
  "emptyHistory.noMatchesTitle": "No items found",
  "emptyHistory.noMatchesMessage": "Try adjusting your search terms or clear the search to see all items.",
  "emptyHistory.noCopiesTitle": "No items yet",
  "emptyHistory.noCopiesMessage": "Save an item to get started. You can copy text or images, take a screenshot, or add files.",
  "filters.newItems": "{count, plural, one {# new item} other {# new items}}",
  "filters.separator": "·",
  "filters.newItemsAction": "Clear filters to see new items",
  "filters.newItemsLabel": "{count, plural, one {# new item} other {# new items}}. Clear filters to see them.",
  "itemCount": "{count, number}{capped, select, true {+} other {}}",
  "multiselect.selectAll": "Select all items",
  "multiselect.chat": "Chat",
  "multiselect.delete": "Delete",
});
