// The confirmation of a bulk deletion, open on the shared "deleteItems" flag:
// how many items go (in all-checked mode the filter's total less the
// exclusions, counted while the dialog is open), Delete running the list's
// deletion of the checked items and closing on success, and the error of a
// deletion that stopped part way, which Cancel and closing clear.
import { useEffect, useRef, useState } from "react";
import { useTranslator } from "../../shared/catalogue";
import type { ItemList } from "../../items/item-list";
import { useFilterState, useItemTotals } from "../../items/view-state";
import { useDialogFlag } from "../../app/dialog-flags";
import { ModalDialog } from "../../shared/dialog/ModalDialog";
import { shownMessage } from "../../shared/error-text";
import { itemsDialogMessages, uikitDialogMessages } from "./messages";
import "./dialogs.css";

export const DELETE_ITEMS_DIALOG_ID = "delete-items-confirm-dialog";

export type DeletionList = Pick<
  ItemList,
  "isAllItemsChecked" | "excludedItemIds" | "checkedItemIds" | "isDeleting" | "deleteCheckedItems"
>;

export function DeleteItemsDialog({ list }: { list: DeletionList }) {
  const t = useTranslator(itemsDialogMessages);
  const confirm = useTranslator(uikitDialogMessages);
  const [open, setOpen] = useDialogFlag("deleteItems");
  const { filter } = useFilterState();
  const allChecked = list.isAllItemsChecked;
  const totals = useItemTotals(filter, open && allChecked);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A deletion that ends after the dialog closed leaves no error behind.
  const openRef = useRef(open);
  openRef.current = open;
  useEffect(() => {
    if (!open) setError(null);
  }, [open]);

  const close = () => {
    setError(null);
    setOpen(false);
  };

  let message: string;
  if (!allChecked) message = confirm("deleteItemsDialog.message", { count: list.checkedItemIds.length });
  else if (totals.status === "ready")
    message = confirm("deleteItemsDialog.message", {
      count: Math.max(0, (totals.totalCount ?? 0) - list.excludedItemIds.length),
    });
  else if (totals.status === "unavailable") message = t("totals.allMatching");
  else message = t("deleteDialog.counting");

  const remove = async () => {
    setError(null);
    setRunning(true);
    try {
      await list.deleteCheckedItems();
      if (openRef.current) setOpen(false);
    } catch (failure) {
      const text = shownMessage(failure)?.trim();
      if (openRef.current) setError(text ? t("deleteDialog.partialError", { message: text }) : t("deleteDialog.fallbackError"));
    } finally {
      setRunning(false);
    }
  };

  return (
    <ModalDialog id={DELETE_ITEMS_DIALOG_ID} title={t("deleteDialog.title")} open={open} onClose={close}>
      <p>{message}</p>
      {error !== null && (
        <p role="alert" className="dialog-error">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" onClick={close}>
          {t("deleteDialog.cancel")}
        </button>
        <button type="button" className="dialog-danger" disabled={running || list.isDeleting} onClick={() => void remove()}>
          {t("deleteDialog.delete")}
        </button>
      </div>
    </ModalDialog>
  );
}
