// The screenshot overlay as the frame shows it while a capture is open: the
// AI actions it offers from the host, the flags, the account, the sync
// engine and the analytics consent; its choice handed to the screenshot
// actions; a cancel clearing the capture.
import type { OpenScreenshot, ScreenshotSelection, TessaronHost } from "../../host/contract";
import { clearScreenshot, useViewState } from "../../app/dialog-flags";
import { ScreenshotOverlay } from "../../history/screenshot/ScreenshotOverlay";
import { screenshotAiOffer } from "../../history/screenshot/ai-offer";
import { sharedScreenshotHandOver, type ScreenshotAction, type ScreenshotHandOverStore } from "../../items/capture/screenshot";
import { consentStoreOf } from "../../service/telemetry/consent";
import type { FeatureFlags } from "../../service/telemetry/flags";

export interface ScreenshotPlaceProps {
  host: TessaronHost;
  capture: OpenScreenshot;
  flags: FeatureFlags;
  signedIn: boolean;
  /** Whether a sync engine runs for the signed-in account. */
  syncEngine: boolean;
  handOver?: ScreenshotHandOverStore;
}

const consentDialogOpen = () => useViewState.getState().aiConsent;

export function ScreenshotPlace({ host, capture, flags, signedIn, syncEngine, handOver = sharedScreenshotHandOver() }: ScreenshotPlaceProps) {
  const port = host.screenshot;
  if (!port) return null;
  const offer = screenshotAiOffer({
    capabilities: host.capabilities,
    flags,
    signedIn,
    analyticsConsent: consentStoreOf(host.consent)?.get("analytics") ?? null,
    syncEngine,
  });
  const onAction = (action: ScreenshotAction, crop: ScreenshotSelection) => {
    const run = handOver.getState().run;
    if (run) {
      void run(action, crop);
      return;
    }
    // Without the actions (no item store) the capture is only ended.
    console.error("Failed to run the screenshot action:", new Error("The screenshot actions are not available"));
    port
      .endCapture()
      .catch((error: unknown) => console.error("Failed to close the screenshot overlay:", error))
      .finally(clearScreenshot);
  };
  return (
    <ScreenshotOverlay
      key={capture.src}
      capture={capture}
      port={port}
      offer={offer}
      onAction={onAction}
      onCancelled={clearScreenshot}
      consentDialogOpen={consentDialogOpen}
    />
  );
}
