// The history panel's dialogs, drop-in and update notice, for the page to mount.

export { DELETE_ITEMS_DIALOG_ID, DeleteItemsDialog, type DeletionList } from "./DeleteItemsDialog";
export { DropOverlay, useDropIn, type DropHandlers, type DropIn, type DropInOptions } from "./drop-in";
export { MANUAL_ITEM_DIALOG_ID, ManualItemDialog, noClassification, type ManualClassification, type ManualItemDialogProps } from "./ManualItemDialog";
export { UPDATE_CHECK_INTERVAL_MS, UpdateNotice, useUpdateNotice, type AppUpdate, type UpdateNoticeProps } from "./update-notice";
