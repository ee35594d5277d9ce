// The screenshot overlay as the frame shows it while a capture is open: the
// AI actions it offers from the host, the flags, the account, the sync
// engine and the analytics consent; its choice handed to the screenshot
// actions; a cancel clearing the capture.
import type { OpenScreenshot, ScreenshotSelection, TessaronHost } from "../../host/contract";
import { useViewState } from "../../app/dialog-flags";
import { ScreenshotOverlay } from "../../history/screenshot/ScreenshotOverlay";
import { screenshotAiOffer } from "../../history/screenshot/ai-offer";
import { sharedScreenshotHandOver, type ScreenshotAction, type ScreenshotHandOverStore } from "../../items/capture/screenshot";
import type { ConsentValue } from "../../service/telemetry/consent";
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

const clearCapture = () => useViewState.setState({ screenshot: null });
const consentDialogOpen = () => useViewState.getState().aiConsent;

function analyticsConsent(host: TessaronHost): ConsentValue | null {
  const port = host.consent as { get?: (category: "analytics") => ConsentValue | undefined } | undefined;
  if (typeof port?.get !== "function") return null;
  return port.get("analytics") ?? "unknown";
}

export function ScreenshotPlace({ host, capture, flags, signedIn, syncEngine, handOver = sharedScreenshotHandOver() }: ScreenshotPlaceProps) {
  const port = host.screenshot;
  if (!port) return null;
  const offer = screenshotAiOffer({
    capabilities: host.capabilities,
    flags,
    signedIn,
    analyticsConsent: analyticsConsent(host),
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
      .finally(clearCapture);
  };
  return (
    <ScreenshotOverlay
      key={capture.src}
      capture={capture}
      port={port}
      offer={offer}
      onAction={onAction}
      onCancelled={clearCapture}
      consentDialogOpen={consentDialogOpen}
    />
  );
}
