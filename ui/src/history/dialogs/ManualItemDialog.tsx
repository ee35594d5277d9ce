// The dialog that creates a text item by hand, open on the shared
// "manualItemCreation" flag: the text typed, typed by the item-type rule and
// created through the data layer as a "manual" item; an item no rule could
// type goes to the service's classification where enrichment is available
// (only logged when it fails); then the list is read again, the text cleared
// and the dialog closed. A failed creation keeps the dialog open with an alert.
import { nanoid } from "nanoid";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslator } from "../../shared/catalogue";
import type { AutoTagging, NewItem } from "../../items/capture/road";
import type { ItemList } from "../../items/item-list";
import { classifyItem } from "../../items/item-type";
import { useDialogFlag } from "../../app/dialog-flags";
import { ModalDialog } from "../../shared/dialog/ModalDialog";
import { historyDialogMessages } from "./messages";
import "./dialogs.css";

export const MANUAL_ITEM_DIALOG_ID = "manual-item-dialog";

/** What the dialog needs of the sync engine and item enrichment to classify an item. */
export type ManualClassification = Pick<AutoTagging, "available" | "syncNow" | "state" | "classify">;

const NOT_AVAILABLE = (): Promise<never> =>
  Promise.reject(new Error("Item enrichment is not available: the host supplies no AI"));

/** Until item enrichment is built in, classification is never available. */
export const noClassification: ManualClassification = {
  available: () => false,
  syncNow: NOT_AVAILABLE,
  state: () => ({ status: "idle", lastSyncAt: null, lastError: null }),
  classify: NOT_AVAILABLE,
};

/** Sync, classify once the engine is idle and has synced, and sync again while it stays idle. */
async function classifyManualItem(itemId: string, classification: ManualClassification): Promise<void> {
  await classification.syncNow();
  const before = classification.state();
  if (before.status !== "idle" || !before.lastSyncAt) return;
  await classification.classify(itemId);
  if (classification.state().status === "idle") await classification.syncNow();
}

export interface ManualItemDialogProps {
  /** The item list it creates the item in and reads again. */
  list: Pick<ItemList, "createItem" | "refetchItems">;
  classification?: ManualClassification;
  /** A new 21-character item id. */
  newId?: () => string;
  log?: Pick<Console, "error">;
}

export function ManualItemDialog({ list, classification = noClassification, newId = nanoid, log = console }: ManualItemDialogProps) {
  const t = useTranslator(historyDialogMessages);
  const [open, setOpen] = useDialogFlag("manualItemCreation");
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);

  // After the dialog has been shown as modal, which focuses its first control.
  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);

  const close = () => {
    setFailed(false);
    setOpen(false);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || text.trim() === "") return;
    setBusy(true);
    setFailed(false);
    const type = classifyItem({ text });
    const item: NewItem = { id: newId(), source: "manual", text, contentType: type.contentType, subType: type.subType };
    try {
      await list.createItem(item);
    } catch (error) {
      log.error("Failed to create the item:", error);
      setFailed(true);
      setBusy(false);
      return;
    }
    if (type.contentType === null && classification.available())
      await classifyManualItem(item.id, classification).catch((error: unknown) =>
        log.error("Failed to classify the item:", error),
      );
    await list.refetchItems().catch((error: unknown) => log.error("Failed to refresh the items:", error));
    setText("");
    setBusy(false);
    setOpen(false);
  };

  return (
    <ModalDialog id={MANUAL_ITEM_DIALOG_ID} title={t("manual.title")} open={open} onClose={close}>
      <form onSubmit={(event) => void submit(event)}>
        <label className="dialog-field">
          {t("manual.text")}
          <textarea ref={field} required rows={6} value={text} onChange={(event) => setText(event.target.value)} />
        </label>
        {failed && (
          <p role="alert" className="dialog-error">
            {t("manual.createError")}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" onClick={close}>
            {t("manual.cancel")}
          </button>
          <button type="submit" className="button-primary" disabled={busy || text.trim() === ""}>
            {t("manual.create")}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
