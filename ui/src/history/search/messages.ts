// Texts of the search field, the filter button and popover, its pickers and
// the chips bar: the component texts (uikit) and the history texts they
// share with the panel (chip and type words, Inbox, the range label).
import { defineCatalogue, formatMessage, type MessageValues } from "../../shared/catalogue";

export const filterUikitMessages = defineCatalogue("uikit", {
  "historySearch.label": "Search items",
  "historySearch.placeholder": "Search items...",
  "historySearch.clear": "Clear search",
  "filters.button": "Filters",
  "filters.buttonActive": "Filters, {count} active",
  "filters.menu.title": "Filter by",
  "filters.menu.tags": "Tags",
  "filters.menu.dateRange": "Date range",
  "filters.menu.sourceApp": "Source",
  "filters.menu.type": "Type",
  "filters.menu.collection": "Collection",
  "filters.menu.any": "Any",
  "filters.picker.back": "Back",
  "filters.picker.tagsTitle": "Tags",
  "filters.picker.sourceAppTitle": "Source",
  "filters.picker.typeTitle": "Type",
  "filters.picker.search": "Search…",
  "filters.picker.searchApps": "Find an app…",
  "filters.picker.loading": "Loading…",
  "filters.picker.unavailable": "Counts unavailable",
  "filters.picker.noMatches": "No matches",
  "filters.picker.dateRangeTitle": "Date range",
  "filters.picker.presetsLabel": "Quick ranges",
  "filters.picker.oneHour": "1 h",
  "filters.picker.today": "Today",
  "filters.picker.sevenDays": "7 days",
  "filters.picker.thirtyDays": "30 days",
  "filters.picker.from": "From",
  "filters.picker.to": "To",
  "filters.picker.now": "Now",
  "filters.picker.default": "default",
  "filters.picker.apply": "Apply",
  "filters.picker.useTimeline": "Use timeline",
  "filters.date.invalid": "Enter a valid date and time.",
  "filters.date.reversed": "The start must come before the end.",
  "filters.barLabel": "Active filters",
  "filters.chipListLabel": "Filter chips",
  "filters.clear": "Clear",
  "filters.clearAll": "Clear all filters",
  "filters.hiddenCountShort": "+{count}",
  "filters.hiddenCount": "{count, plural, one {# more filter hidden} other {# more filters hidden}}",
  "filters.removeFilter": "Remove {filter} filter",
});

export const filterHistoryMessages = defineCatalogue("history", {
  "filters.chip.collections": "{count, plural, one {# collection} other {# collections}}",
  "filters.types.text": "Text",
  "filters.types.code": "Code",
  "filters.types.image": "Image",
  "filters.types.link": "Link",
  "filters.types.files": "Files",
  "filters.types.rich_content": "Rich content",
  "collections.default": "Inbox",
  "rewind.now": "Now",
  "rewind.rangeBoth": "{start} – {end}",
  "rewind.rangeSince": "{start} – {now}",
  "rewind.rangeUntil": "Until {end}",
});

export type UikitKey = keyof typeof filterUikitMessages.messages & string;
export type HistoryKey = keyof typeof filterHistoryMessages.messages & string;

export const ui = (key: UikitKey, values?: MessageValues) => formatMessage(filterUikitMessages, key, values);
export const history = (key: HistoryKey, values?: MessageValues) => formatMessage(filterHistoryMessages, key, values);
