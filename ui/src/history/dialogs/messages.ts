// Texts of the history panel's dialogs, drop-in overlay and update notice:
// the panel's own texts (history), the deletion texts of the data layer's
// words (items) and the shared confirmation sentence (uikit). The drop's
// toasts are the drop road's own (see items/capture/messages.ts).
import { defineCatalogue } from "../../shared/catalogue";

export const historyDialogMessages = defineCatalogue("history", {
  "manual.title": "Create an item",
  "manual.text": "Text",
  "manual.cancel": "Cancel",
  "manual.create": "Create",
  "manual.createError": "Could not create the item. Please try again.",
  "drop.overlay": "Drop items to save them",
  "update.title": "Update Required",
  "update.defaultMessage": "A new version of the app is available",
  "update.download": "Download Latest Version",
});

export const itemsDialogMessages = defineCatalogue("items", {
  "deleteDialog.title": "Delete Items",
  "deleteDialog.counting": "Counting the matching items...",
  "totals.allMatching": "Are you sure you want to delete all matching items? This action cannot be undone.",
  "deleteDialog.delete": "Delete",
  "deleteDialog.cancel": "Cancel",
  "deleteDialog.partialError": "{message} Some items may already have been deleted. Retry is safe.",
  "deleteDialog.fallbackError": "Could not finish deletion.",
});

export const uikitDialogMessages = defineCatalogue("uikit", {
  "deleteItemsDialog.message":
    "Are you sure you want to delete {count} {count, plural, one {item} other {items}}? This action cannot be undone.",
});
