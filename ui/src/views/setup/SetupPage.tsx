// The set-up page, shown on a first start (or after a reset) while no
// shortcut is stored: step 0 records the global shortcut and registers it
// through the host, storing it a moment later; step 1, visible once it is
// stored, waits for the shortcut's first press. "Skip for now" leaves set-up
// for good; the page navigates through the `navigate` it is given.
import { useEffect, useRef, useState } from "react";
import { useTranslator } from "../../shared/catalogue";
import type { TessaronHost } from "../../host/contract";
import { unquotedShortcut } from "../../host/shortcut";
import { displayShortcut } from "../../settings/shortcut-keys";
import {
  registerRecordedShortcut,
  ShortcutRecorder,
  useShortcutRecording,
  useSubmitGuard,
} from "../../settings/shortcut-recorder";
import { useSettingsStore, useStored } from "../../settings/store";
import type { Navigate } from "../../shared/paths";
import { CelebrationIllustration, CoolFaceIllustration, KeysIllustration } from "./illustrations";
import { setupMessages } from "./messages";
import "./setup.css";

/** How long after a successful registration the shortcut is stored. */
export const STORE_DELAY_MS = 300;

export interface SetupPageProps {
  host: TessaronHost;
  navigate: Navigate;
}

export function SetupPage({ host, navigate }: SetupPageProps) {
  const t = useTranslator(setupMessages);
  const store = useSettingsStore();
  const [stored] = useStored("shortcut");
  const [step, setStep] = useState<0 | 1>(0);
  const [pressed, setPressed] = useState(false);
  const { recording, setRecording } = useShortcutRecording();
  const guard = useSubmitGuard(!recording.confirmed);
  const recorder = useRef<HTMLInputElement>(null);

  // What the subscription and a late registration answer need to see now, not at their start.
  const stepNow = useRef(step);
  stepNow.current = step;
  const markNow = useRef(guard.error);
  markNow.current = guard.error;

  const { window: windowPort, shortcuts } = host;
  useEffect(() => {
    windowPort?.show();
  }, [windowPort]);
  useEffect(
    () =>
      shortcuts?.onTriggered(() => {
        if (stepNow.current === 1) setPressed(true);
      }),
    [shortcuts],
  );

  useEffect(() => {
    if (step === 0) recorder.current?.focus();
  }, [step]);

  function onContinue() {
    guard.submit(() => {
      if (!recording.confirmed) return;
      const text = unquotedShortcut(recording.text);
      void registerRecordedShortcut(shortcuts, text).then((registered) => {
        if (!registered) return;
        // Stored even when the page has gone meanwhile: the shortcut is registered.
        setTimeout(() => store.set("shortcut", text), STORE_DELAY_MS);
        if (!markNow.current) setStep(1);
      });
    });
  }

  function onSkip() {
    store.set("shortcutSetupSkipped", true);
    navigate("/", { replace: true });
  }

  const visible = typeof stored === "string" && stored !== "";
  return (
    <div className="setup-page">
      {step === 0 ? (
        <section className="setup-step" aria-labelledby="setup-choose-title">
          <KeysIllustration />
          <h1 id="setup-choose-title">{t("choose.title")}</h1>
          <div className="setup-card">
            <p>{t("choose.text")}</p>
            <ShortcutRecorder ref={recorder} recording={recording} setRecording={setRecording} error={guard.error} autoFocus />
            {guard.error && (
              <p className="setup-hint" role="alert">
                {t("choose.invalid")}
              </p>
            )}
          </div>
          <div className="setup-actions">
            <button type="button" className="setup-primary" onClick={onContinue}>
              {t("choose.continue")}
            </button>
            <button type="button" onClick={onSkip}>
              {t("choose.skip")}
            </button>
          </div>
        </section>
      ) : (
        <section
          className="setup-step"
          aria-labelledby="setup-test-title"
          aria-hidden={!visible}
          style={visible ? undefined : { visibility: "hidden" }}
          data-pressed={pressed}
        >
          {pressed ? <CelebrationIllustration /> : <CoolFaceIllustration />}
          <h1 id="setup-test-title">{pressed ? t("test.titleWorks") : t("test.title")}</h1>
          <div className="setup-card">
            <p>{t("test.yourShortcut")}</p>
            <p className="setup-shortcut">{visible ? displayShortcut(stored) : ""}</p>
            <p className={pressed ? "setup-success" : undefined} role="status">
              {pressed ? t("test.works") : t("test.press")}
            </p>
          </div>
          <div className="setup-actions">
            <button type="button" className="setup-primary" disabled={!pressed} onClick={() => navigate("/")}>
              {t("test.start")}
            </button>
            <button type="button" onClick={() => setStep(0)}>
              {t("test.back")}
            </button>
          </div>
        </section>
      )}
    </div>
  );
}
