// The overlay's AI actions and its one notice, row by row of the notice
// table: the first condition that holds wins.
import { describe, expect, it } from "vitest";
import { capabilityRecord } from "../../host/capabilities";
import { flagValues } from "../../service/telemetry/flags";
import { screenshotAiOffer, type ScreenshotAiInput } from "./ai-offer";

const ALL: ScreenshotAiInput = {
  capabilities: capabilityRecord({ aiActions: true }),
  flags: { ...flagValues(), ocr: true, describeImage: true },
  signedIn: true,
  analyticsConsent: "granted",
  syncEngine: true,
};

describe("the screenshot's AI actions", () => {
  it.each<[string, Partial<ScreenshotAiInput>, boolean, boolean, string | null]>([
    ["everything holds", {}, true, true, null],
    ["no consent port", { analyticsConsent: null }, true, true, null],
    ["no AI actions in this app", { capabilities: capabilityRecord({}), signedIn: false }, false, false, "screenshot.aiUnsupported"],
    ["signed out", { signedIn: false, analyticsConsent: "denied" }, false, false, "screenshot.aiSignIn"],
    ["analytics consent unknown", { analyticsConsent: "unknown" }, true, true, "screenshot.aiAnalytics"],
    ["analytics consent refused, flags off", { analyticsConsent: "denied", flags: flagValues() }, false, false, "screenshot.aiAnalytics"],
    ["the description flag off", { flags: { ...flagValues(), ocr: true } }, true, false, "screenshot.aiUnavailable"],
    ["the text flag off", { flags: { ...flagValues(), describeImage: true } }, false, true, "screenshot.aiUnavailable"],
    ["no sync engine", { syncEngine: false }, true, false, "screenshot.aiSync"],
  ])("%s", (_, change, extractText, describe, notice) => {
    expect(screenshotAiOffer({ ...ALL, ...change })).toEqual({ extractText, describe, notice });
  });
});
