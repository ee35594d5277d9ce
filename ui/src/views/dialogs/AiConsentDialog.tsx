// The AI-consent dialog ("ai-consent-dialog"): what AI features send to whom,
// "Not now" and "Allow AI features", which grants the consent version the
// consent state reported and closes the dialog, or shows why it failed. The
// grant waits while the state is unknown or a grant runs; closing clears the
// failure.
import { useState } from "react";
import { useAiConsent } from "../../account/account-context";
import { accountMessages } from "../../account/messages";
import { useDialogFlag } from "../../app/dialog-flags";
import { useTranslator } from "../../shared/catalogue";
import { ModalDialog } from "../../shared/dialog/ModalDialog";

export const AI_CONSENT_DIALOG_ID = "ai-consent-dialog";

export function AiConsentDialog() {
  const t = useTranslator(accountMessages);
  const [open, setOpen] = useDialogFlag("aiConsent");
  const { status, isLoading, isGranting, consent } = useAiConsent();
  const [failed, setFailed] = useState(false);
  const close = () => {
    setFailed(false);
    setOpen(false);
  };
  const grant = async () => {
    setFailed(false);
    try {
      await consent.grant();
      close();
    } catch (error) {
      console.error("Failed to allow AI features:", error);
      setFailed(true);
    }
  };
  return (
    <ModalDialog id={AI_CONSENT_DIALOG_ID} title={t("aiConsent.title")} open={open} onClose={close}>
      <p>{t("aiConsent.message")}</p>
      <p>{t("aiConsent.openai")}</p>
      <p>{t("aiConsent.typeSafe")}</p>
      <p>{t("aiConsent.revokeLater")}</p>
      {failed && <p role="alert">{t("aiConsent.failed")}</p>}
      <div className="dialog-actions">
        <button type="button" onClick={close}>
          {t("aiConsent.cancel")}
        </button>
        <button
          type="button"
          className="button-primary"
          disabled={status === null || isLoading || isGranting}
          onClick={() => void grant()}
        >
          {t("aiConsent.grant")}
        </button>
      </div>
    </ModalDialog>
  );
}
