// Texts of the history row and its action menu: the header's labels and
// badges, the row's accessible name and date, the editor, the menu's
// entries, its language and collection lists, and the copy notice.
import { defineCatalogue, formatMessage, type MessageValues } from "../../shared/catalogue";

export const rowMessages = defineCatalogue("row", {
  // Header
  "itemEntry.selectItem": "Select item",
  "itemEntry.deleteItem": "Delete item",
  "itemEntry.openMenu": "Open item menu",
  "itemEntry.cancel": "Cancel",
  "itemEntry.save": "Save",
  "clipboardItem.type": "Type: {type}",
  "clipboardItem.types.text": "Text",
  "clipboardItem.types.code": "Code",
  "clipboardItem.types.image": "Image",
  "clipboardItem.types.link": "Link",
  "clipboardItem.types.files": "Files",
  "clipboardItem.types.richContent": "Rich content",
  "clipboardItem.types.unknown": "Unknown type",
  "clipboardItem.copiedFrom": "Copied from {name}",
  "clipboardItem.copiedFromWebsite": "Copied from website {name}",
  "filters.badge.type": "Filter by type: {type}",
  "filters.badge.source": "Filter by {name}",
  "filters.badge.sourceLimitReached": "The source filter limit has been reached. Remove a source filter before adding another.",
  "item.formatsUnavailable": "Some formats unavailable",
  "collections.contributor": "Contributed by {email}",
  // Accessible name
  "copy.kindDated": "{kind} item, {date}",
  "copy.imageDated": "Image item, {date}",
  "copy.plainDated": "Item, {date}",
  "kind.rephrased": "Rephrased",
  "kind.ocrExtracted": "Text from image",
  "kind.imageDescription": "Image description",
  "kind.translatedText": "Translated",
  "item.activatePaste": "Press Enter or Space to paste",
  "item.activateCopy": "Press Enter or Space to copy",
  // Action menu
  "actionMenu.copy": "Copy",
  "menu.copyOriginal": "Copy original formats",
  "actionMenu.edit": "Edit",
  "actionMenu.rephrase": "Rephrase",
  "actionMenu.extractText": "Extract Text",
  "actionMenu.describe": "Describe",
  "actionMenu.translate": "Translate",
  "actionMenu.moveToCollection": "Move to collection",
  "actionMenu.save": "Save",
  "menu.download": "Download",
  "actionMenu.delete": "Delete",
  "actionMenu.searchLanguage": "Search language",
  "ai.consentRequired": "AI features need your permission to use this.",
  "ai.allow": "Allow AI features",
  "collections.label": "Collections",
  // Copy notice
  "toast.copied": "Copied to clipboard",
  "copyNotice.copiedToClipboard": "Copied to clipboard",
  "copyNotice.copiedKept": "Copied {names}.",
  "copyNotice.copiedToClipboardPeriod": "Copied to clipboard.",
  "copyNotice.desktopOnly": "{names} can only be copied in the desktop app.",
  "copyNotice.notCopied": "{names} could not be copied.",
  "copyNotice.joinAnd": "{head} and {last}",
  "copyNotice.formats.text": "text",
  "copyNotice.formats.html": "HTML",
  "copyNotice.formats.image": "image",
  "copyNotice.formats.figma": "Figma data",
  "copyNotice.formats.word": "Word data",
  "copyNotice.formats.excel": "Excel data",
  "copyNotice.formats.excalidraw": "Excalidraw data",
  "copyNotice.formats.other": "other app data",
});

export type RowMessageKey = keyof typeof rowMessages.messages;

export function rowText(key: RowMessageKey, values?: MessageValues): string {
  return formatMessage(rowMessages, key, values);
}
