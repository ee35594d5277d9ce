// The frame's own confirmations: the reset-app dialog, whose buttons close
// it at once (confirming then runs the reset), and the frame of the
// sync-mismatch dialog, open while the sync engine reports an account
// mismatch that the user has not answered since the dialog was created (a
// switch the engine refuses shows why as an error toast).
import { useState } from "react";
import { panelToasts } from "../../items/capture/toasts";
import type { SyncEngine } from "../../items/sync/engine";
import { useSyncStatus } from "../../items/sync/provider";
import { useTranslator } from "../../shared/catalogue";
import { useDialogFlag } from "../../app/dialog-flags";
import { frameMessages } from "../frame/messages";
import { ModalDialog } from "../../shared/dialog/ModalDialog";

export const RESET_APP_DIALOG_ID = "reset-app-confirm-dialog";
export const SYNC_MISMATCH_DIALOG_ID = "sync-mismatch-dialog";

export function ResetAppDialog({ onConfirm }: { onConfirm: () => void }) {
  const t = useTranslator(frameMessages);
  const [open, setOpen] = useDialogFlag("resetApp");
  return (
    <ModalDialog id={RESET_APP_DIALOG_ID} title={t("resetApp.title")} open={open} onClose={() => setOpen(false)}>
      <p>{t("resetApp.message")}</p>
      <div className="dialog-actions">
        <button type="button" onClick={() => setOpen(false)}>
          {t("resetApp.cancel")}
        </button>
        <button
          type="button"
          className="button-danger"
          onClick={() => {
            setOpen(false);
            onConfirm();
          }}
        >
          {t("resetApp.confirm")}
        </button>
      </div>
    </ModalDialog>
  );
}

/** What the dialog needs of a sync engine. */
export type MismatchEngine = Pick<SyncEngine, "getStatus" | "subscribe" | "stop" | "switchAccount">;

/** Created anew (by its key) whenever the signed-in user changes. */
export function SyncMismatchDialog({
  engine,
  showError = panelToasts.error,
}: {
  engine: MismatchEngine | null;
  showError?: (message: string) => void;
}) {
  const t = useTranslator(frameMessages);
  const status = useSyncStatus(engine);
  const [answered, setAnswered] = useState(false);
  const open = engine !== null && status?.state === "accountMismatch" && !answered;
  const close = () => setAnswered(true);
  return (
    <ModalDialog id={SYNC_MISMATCH_DIALOG_ID} open={open} onClose={close}>
      <p>{t("syncMismatch.message")}</p>
      <div className="dialog-actions">
        <button
          type="button"
          onClick={() => {
            close();
            engine?.stop();
          }}
        >
          {t("syncMismatch.keep")}
        </button>
        <button
          type="button"
          className="button-primary"
          onClick={() => {
            close();
            engine?.switchAccount().catch((error: unknown) => {
              console.error("sync: the account switch failed", error);
              showError(error instanceof Error ? error.message : String(error));
            });
          }}
        >
          {t("syncMismatch.replace")}
        </button>
      </div>
    </ModalDialog>
  );
}
