// The account's dialogs: the credential-error dialog (raised by an account
// deletion the service refused for the session) whose button signs out, and
// the confirmation of account deletion, each the interface's modal dialog
// with a fixed id driven by one open flag.
import { formatMessage } from "../shared/catalogue";
import { ModalDialog } from "../shared/dialog/ModalDialog";
import { useAccount } from "./account-context";
import { accountMessages } from "./messages";

const t = (key: keyof typeof accountMessages.messages & string) => formatMessage(accountMessages, key);

export const CREDENTIAL_ERROR_DIALOG_ID = "credential-error-dialog";
export const DELETE_ACCOUNT_DIALOG_ID = "delete-account-confirm-dialog";

export function CredentialErrorDialog() {
  const { account, credentialError } = useAccount();
  const close = () => account.clearCredentialError();
  return (
    <ModalDialog id={CREDENTIAL_ERROR_DIALOG_ID} title={t("credentialError.title")} open={credentialError} onClose={close}>
      <p>{t("credentialError.message")}</p>
      <div className="dialog-actions">
        <button
          type="button"
          className="button-primary"
          onClick={() => {
            close();
            account.signOut().catch((error: unknown) => console.error("Error signing out:", error));
          }}
        >
          {t("credentialError.logInAgain")}
        </button>
      </div>
    </ModalDialog>
  );
}

export function DeleteAccountDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { account } = useAccount();
  return (
    <ModalDialog id={DELETE_ACCOUNT_DIALOG_ID} title={t("deleteAccount.title")} open={open} onClose={onClose}>
      <p>{t("deleteAccount.message")}</p>
      <div className="dialog-actions">
        <button type="button" onClick={onClose}>
          {t("deleteAccount.cancel")}
        </button>
        <button
          type="button"
          className="button-danger"
          onClick={() => {
            onClose();
            // A failure is shown by the account: the credential-error dialog, or a toast.
            account.deleteAccount().catch(() => undefined);
          }}
        >
          {t("deleteAccount.confirm")}
        </button>
      </div>
    </ModalDialog>
  );
}
