// Item enrichment as the frame hands it to the capture road and the
// screenshot actions, and the history to its manual items: automatic tagging
// (and classification) over the signed-in user's sync engine and the
// enrichment port (available while the AI service exists and consent is
// granted), and the screenshot's AI work with its consent rules.
// The objects stay the same for the frame's lifetime and read the latest
// engine whenever they are used.
import { useMemo, useRef } from "react";
import type { Application } from "./application";
import { markTagging, setDialogOpen } from "./dialog-flags";
import type { AutoTagging } from "../items/capture/road";
import type { ScreenshotAi, ScreenshotConsent, ScreenshotSync } from "../items/capture/screenshot";
import { createEnrichmentPort } from "../items/enrichment/port";
import { isConsentFailure, type ConsentRecheck } from "../items/enrichment/service";
import type { SyncEngine } from "../items/sync/engine";

export interface FrameEnrichment {
  tagging: AutoTagging;
  screenshot: { ai?: ScreenshotAi; sync: ScreenshotSync; consent: ScreenshotConsent };
}

/** The AI consent as a refused AI call asks for it again: read afresh, and its dialog opened. */
export function aiConsentRecheck(aiConsent: Pick<Application["aiConsent"], "refresh">): ConsentRecheck {
  return { refresh: () => aiConsent.refresh(), openDialog: () => setDialogOpen("aiConsent", true) };
}

export function useFrameEnrichment(application: Pick<Application, "ai" | "aiConsent">, engine: SyncEngine | null): FrameEnrichment {
  const current = useRef(engine);
  current.current = engine;
  const { ai, aiConsent } = application;
  return useMemo(() => {
    const port = createEnrichmentPort({ ai, consentGranted: () => aiConsent.getState().granted, mark: markTagging });
    const sync: ScreenshotSync = {
      syncNow: async () => current.current?.syncNow(),
      syncedSince: async (since, itemId) => (current.current ? current.current.syncedSince(since, itemId) : false),
    };
    const tagging: AutoTagging = {
      available: () => port.hasEnrichment() && current.current !== null,
      engine: () => current.current,
      ...sync,
      state() {
        const status = current.current?.getStatus();
        return { status: status?.state ?? "signedOut", lastSyncAt: status?.lastSyncedAt ?? null, lastError: status?.lastError ?? null };
      },
      classify: port.classifyItem,
      enrich: port.enrichItem,
      setEnriching: (itemId, on) => (on ? port.startItemEnrichment(itemId) : port.finishItemEnrichment(itemId)),
    };
    const consent: ScreenshotConsent = { isConsentFailure, ...aiConsentRecheck(aiConsent) };
    return { tagging, screenshot: { ...(ai ? { ai } : {}), sync, consent } };
  }, [ai, aiConsent]);
}
