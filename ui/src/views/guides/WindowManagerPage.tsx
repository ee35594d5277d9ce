// The window-manager guide ("/window-manager"): without a manager, the
// choose screen (one button per manager of this desktop); with one, its
// numbered steps (the rules filled in with the program's own window), each
// with the text to copy and a copy button whose status stands two seconds,
// and the manager's limits note. The steps are built from the application's
// identifier and name, read once when the page opens; a manager whose steps
// cannot be built sends the user back to the choose screen with an alert.
import { Check, Copy, Info } from "lucide";
import { useEffect, useRef, useState } from "react";
import type { TessaronHost } from "../../host/contract";
import { useTranslator, type Translator } from "../../shared/catalogue";
import { Icon } from "../../shared/icons";
import { PATHS, type Navigate } from "../../shared/paths";
import { windowManagerMessages } from "./messages";
import {
  guideSteps,
  MANAGER_NAMES,
  WINDOW_MANAGERS,
  type AppIdentifiers,
  type GuideStep,
  type WindowManager,
} from "./window-manager-steps";
import "./guides.css";

/** How long a copy's status stands. */
export const COPY_STATUS_MS = 2_000;

export interface WindowManagerPageProps {
  host: TessaronHost;
  /** The route's manager, already validated. */
  manager: WindowManager | undefined;
  navigate: Navigate;
}

type Messages = (typeof windowManagerMessages)["messages"];

/** Reads the identifier and the name together; null, logged, when either cannot be read. */
async function readIdentifiers(host: TessaronHost): Promise<AppIdentifiers | null> {
  try {
    const info = host.appInfo;
    if (!info?.getIdentifier || !info.getName) throw new Error("the host does not report them");
    const [identifier, name] = await Promise.all([info.getIdentifier(), info.getName()]);
    return { identifier, name };
  } catch (error) {
    console.error("Could not read the app identifiers:", error);
    return null;
  }
}

export function WindowManagerPage({ host, manager, navigate }: WindowManagerPageProps) {
  const t = useTranslator(windowManagerMessages);
  const [identifiers, setIdentifiers] = useState<AppIdentifiers | null | undefined>(undefined);
  const { window: windowPort } = host;

  useEffect(() => {
    windowPort?.show();
  }, [windowPort]);
  useEffect(() => {
    let current = true;
    void readIdentifiers(host).then((read) => {
      if (current) setIdentifiers(read);
    });
    return () => {
      current = false;
    };
  }, [host]);

  if (identifiers === undefined) return null;
  const steps = manager ? guideSteps(manager, identifiers) : [];
  if (!manager || steps.length === 0)
    return <ChooseScreen key={manager ?? ""} t={t} failed={manager !== undefined} navigate={navigate} />;
  return <GuideScreen key={manager} t={t} manager={manager} steps={steps} navigate={navigate} />;
}

/** A heading that takes the focus when its screen is shown. */
function FocusedHeading({ id, children }: { id: string; children: string }) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  return (
    <h1 id={id} className="guide-title" ref={heading} tabIndex={-1}>
      {children}
    </h1>
  );
}

function ChooseScreen({ t, failed, navigate }: { t: Translator<Messages>; failed: boolean; navigate: Navigate }) {
  return (
    <div className="guide-page">
      <section className="guide-screen" aria-labelledby="wm-choose-title">
        <FocusedHeading id="wm-choose-title">{t("windowManagerOffer.manual.choose.title")}</FocusedHeading>
        <p className="guide-text">{t("windowManagerOffer.manual.choose.text")}</p>
        {failed && (
          <p className="guide-alert" role="alert">
            {t("windowManagerOffer.manual.choose.failed")}
          </p>
        )}
        <div className="guide-choices">
          {WINDOW_MANAGERS.map((manager) => (
            <button
              key={manager}
              type="button"
              onClick={() => navigate(PATHS.windowManager, { search: { manager } })}
            >
              {t("windowManagerOffer.manual.choose.manager", { manager: MANAGER_NAMES[manager] })}
            </button>
          ))}
        </div>
        <div className="guide-actions">
          <button type="button" onClick={() => navigate(PATHS.settings, { replace: true })}>
            {t("windowManagerOffer.manual.back")}
          </button>
        </div>
      </section>
    </div>
  );
}

interface CopyStatus {
  step: number;
  copied: boolean;
}

function instruction(t: Translator<Messages>, step: GuideStep): string {
  if (step.kind === "command") return t("windowManagerOffer.manual.step.command");
  return t("windowManagerOffer.manual.step.file", { path: step.path ?? t("windowManagerOffer.manual.step.defaultPath") });
}

function GuideScreen({
  t,
  manager,
  steps,
  navigate,
}: {
  t: Translator<Messages>;
  manager: WindowManager;
  steps: GuideStep[];
  navigate: Navigate;
}) {
  const [status, setStatus] = useState<CopyStatus | null>(null);
  const clearing = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(clearing.current), []);

  // Only the latest copy shows a status: each copy restarts the two seconds.
  async function copy(step: number, text: string) {
    let copied = true;
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      copied = false;
    }
    clearTimeout(clearing.current);
    setStatus({ step, copied });
    clearing.current = setTimeout(() => setStatus(null), COPY_STATUS_MS);
  }

  return (
    <div className="guide-page">
      <section className="guide-screen" aria-labelledby="wm-guide-title">
        <FocusedHeading id="wm-guide-title">
          {t("windowManagerOffer.manual.guide.title", { manager: MANAGER_NAMES[manager] })}
        </FocusedHeading>
        <p className="guide-text">{t("windowManagerOffer.manual.guide.text")}</p>
        <ol className="guide-steps" aria-label={t("windowManagerOffer.manual.guide.steps")}>
          {steps.map((step, index) => {
            const number = index + 1;
            const shown = status?.step === number ? status : null;
            return (
              <li key={number} className="guide-step">
                <span className="guide-step-number" aria-hidden="true">
                  {number}
                </span>
                <div className="guide-step-body">
                  <p>{instruction(t, step)}</p>
                  <pre className="guide-code" tabIndex={0} aria-label={t("windowManagerOffer.manual.step.code", { step: number })}>
                    <code>{step.text}</code>
                  </pre>
                  <div className="guide-copy">
                    <button
                      type="button"
                      aria-label={t("windowManagerOffer.manual.step.copyLabel", { step: number })}
                      onClick={() => void copy(number, step.text)}
                    >
                      <Icon glyph={shown?.copied ? Check : Copy} size="small" />
                      {t("windowManagerOffer.manual.step.copy")}
                    </button>
                    <p className="guide-copy-status" role="status" aria-live="polite" data-failed={shown ? !shown.copied : undefined}>
                      {shown
                        ? shown.copied
                          ? t("windowManagerOffer.manual.step.copied")
                          : t("windowManagerOffer.manual.step.copyFailed")
                        : ""}
                    </p>
                  </div>
                </div>
              </li>
            );
          })}
        </ol>
        <div className="guide-note" role="note">
          <Icon glyph={Info} className="guide-note-icon" />
          <p>{t("windowManagerOffer.manual.guide.limits", { manager })}</p>
        </div>
        <div className="guide-actions">
          <button type="button" className="button-primary" onClick={() => navigate(PATHS.settings, { replace: true })}>
            {t("windowManagerOffer.manual.guide.done")}
          </button>
          <button type="button" onClick={() => navigate(PATHS.windowManager, { replace: true, search: {} })}>
            {t("windowManagerOffer.manual.back")}
          </button>
        </div>
      </section>
    </div>
  );
}
