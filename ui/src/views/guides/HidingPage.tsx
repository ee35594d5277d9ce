// The hiding notice ("/hiding"): tells the user that the program keeps
// running, then after two seconds goes to the history and asks the host to
// hide the window (the host hides it only when a shortcut is stored and no
// save dialog is open). Nothing in the interface leads here.
import { useEffect, useRef } from "react";
import type { TessaronHost } from "../../host/contract";
import { Logo } from "../../shared/Logo";
import { useTranslator } from "../../shared/catalogue";
import { PATHS, type Navigate } from "../../shared/paths";
import { hidingMessages } from "./messages";
import "./guides.css";

/** How long the notice stands before the window hides. */
export const HIDE_AFTER_MS = 2_000;

export interface HidingPageProps {
  host: TessaronHost;
  navigate: Navigate;
}

export function HidingPage({ host, navigate }: HidingPageProps) {
  const t = useTranslator(hidingMessages);
  const latest = useRef({ host, navigate });
  latest.current = { host, navigate };

  useEffect(() => {
    const timer = setTimeout(() => {
      const { host: now, navigate: go } = latest.current;
      go(PATHS.history);
      now.window?.hide().catch((error: unknown) => console.error("Could not hide the window:", error));
    }, HIDE_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);

  return (
    <div className="guide-page hiding-page">
      <section className="hiding-notice" aria-labelledby="hiding-title">
        <Logo size={56} />
        <h1 id="hiding-title" className="guide-title">
          {t("hiding.title")}
        </h1>
        <p>{t("hiding.hide")}</p>
        <p>{t("hiding.show")}</p>
      </section>
    </div>
  );
}
