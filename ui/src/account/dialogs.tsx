// The account's dialogs: the credential-error dialog (raised by an account
// deletion the service refused for the session) whose button signs out, and
// the confirmation of account deletion. Each is a modal dialog element with
// a fixed id driven by one open flag; Escape, the close button or a click on
// the backdrop clears the flag.
import { useEffect, useRef, type ReactNode } from "react";
import { formatMessage } from "../catalogue";
import { useAccount } from "./account-context";
import { accountMessages } from "./messages";

const t = (key: keyof typeof accountMessages.messages & string) => formatMessage(accountMessages, key);

export const CREDENTIAL_ERROR_DIALOG_ID = "credential-error-dialog";
export const DELETE_ACCOUNT_DIALOG_ID = "delete-account-confirm-dialog";

function ModalDialog(props: { id: string; title: string; open: boolean; onClose: () => void; children: ReactNode }) {
  const { id, title, open, onClose, children } = props;
  const ref = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
    } else if (!open && dialog.open) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
  }, [open]);
  return (
    <dialog
      id={id}
      ref={ref}
      aria-labelledby={`${id}-title`}
      onCancel={(event) => {
        event.preventDefault();
        onClose();
      }}
      onClick={(event) => {
        // A click on the backdrop lands on the dialog element itself.
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <header>
        <h2 id={`${id}-title`}>{title}</h2>
        <button type="button" aria-label={t("dialog.close")} onClick={onClose}>
          ×
        </button>
      </header>
      {open && children}
    </dialog>
  );
}

export function CredentialErrorDialog() {
  const { account, credentialError } = useAccount();
  const close = () => account.clearCredentialError();
  return (
    <ModalDialog id={CREDENTIAL_ERROR_DIALOG_ID} title={t("credentialError.title")} open={credentialError} onClose={close}>
      <p>{t("credentialError.message")}</p>
      <button
        type="button"
        onClick={() => {
          close();
          account.signOut().catch((error: unknown) => console.error("Error signing out:", error));
        }}
      >
        {t("credentialError.logInAgain")}
      </button>
    </ModalDialog>
  );
}

export function DeleteAccountDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { account } = useAccount();
  return (
    <ModalDialog id={DELETE_ACCOUNT_DIALOG_ID} title={t("deleteAccount.title")} open={open} onClose={onClose}>
      <p>{t("deleteAccount.message")}</p>
      <button type="button" onClick={onClose}>
        {t("deleteAccount.cancel")}
      </button>
      <button
        type="button"
        onClick={() => {
          onClose();
          // A failure is shown by the account: the credential-error dialog, or a toast.
          account.deleteAccount().catch(() => undefined);
        }}
      >
        {t("deleteAccount.confirm")}
      </button>
    </ModalDialog>
  );
}
