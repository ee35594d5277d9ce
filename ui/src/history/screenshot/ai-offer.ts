// Which AI actions the screenshot overlay offers on its selection (those a
// row offers an image, Describe image only with a sync engine to bring the
// screenshot to the service), and the one notice that says why some are
// missing.
import { isOn, type Capabilities } from "../../host/capabilities";
import type { FeatureFlags } from "../../service/telemetry/flags";
import { availableActions, type ItemConditions } from "../row/availability";
import type { ScreenshotMessageKey } from "./messages";

export interface ScreenshotAiInput {
  capabilities: Capabilities;
  flags: FeatureFlags;
  signedIn: boolean;
  /** The analytics consent when the host has a consent port, else null. */
  analyticsConsent: "granted" | "denied" | "unknown" | null;
  syncEngine: boolean;
}

export interface ScreenshotAiOffer {
  extractText: boolean;
  describe: boolean;
  notice: ScreenshotMessageKey | null;
}

// A screenshot is an image and nothing else.
const SCREENSHOT: ItemConditions = {
  hasRichSnapshot: false,
  hasDisplayText: false,
  hasImage: true,
  mayChange: false,
  mayMove: false,
  canMoveSomewhere: false,
};

export function screenshotAiOffer(input: ScreenshotAiInput): ScreenshotAiOffer {
  const allowed = availableActions({ capabilities: input.capabilities, flags: input.flags, signedIn: input.signedIn, item: SCREENSHOT }).flat();
  const extractText = allowed.includes("ocr");
  const describe = allowed.includes("describeImage") && input.syncEngine;
  let notice: ScreenshotMessageKey | null = null;
  if (!isOn(input.capabilities, "aiActions")) notice = "screenshot.aiUnsupported";
  else if (!input.signedIn) notice = "screenshot.aiSignIn";
  else if (input.analyticsConsent !== null && input.analyticsConsent !== "granted") notice = "screenshot.aiAnalytics";
  else if (!input.flags.ocr || !input.flags.describeImage) notice = "screenshot.aiUnavailable";
  else if (extractText && !describe) notice = "screenshot.aiSync";
  return { extractText, describe, notice };
}
