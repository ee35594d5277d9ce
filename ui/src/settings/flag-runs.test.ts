// The clipboard-flag runs against a small stand-in of the native flags, on
// fake timers: what each run pushes, the 2-second runs while the website is
// wanted, retired generations, failures, and runs never overlapping.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ClipboardSettingsPort } from "../host/contract";
import type { ClipboardSettingsStatus } from "../host/native";
import { createFlagRuns, type FlagSettings } from "./flag-runs";

type Push = [method: string, enabled: boolean, atMs: number];

// The native side's flags as get_clipboard_settings_status reports them.
function nativeFlags(initial: Partial<ClipboardSettingsStatus>, readDelayMs: number) {
  let delay = readDelayMs;
  const status: ClipboardSettingsStatus = {
    enabled: false,
    clipboardIntegrationEnabled: false,
    sourceAttributionEnabled: false,
    sourceWebsiteEnabled: false,
    extensionConnected: false,
    siteAccessGranted: false,
    contentScriptRegistered: false,
    websiteSetupReady: false,
    epoch: 0,
    ...initial,
  };
  const pushes: Push[] = [];
  let failReads = 0;
  let reading = 0;
  let mostReading = 0;
  const push = (method: string, apply: (enabled: boolean) => void) => async (enabled: boolean) => {
    pushes.push([method, enabled, Date.now()]);
    apply(enabled);
  };
  const port: ClipboardSettingsPort = {
    async read() {
      mostReading = Math.max(mostReading, ++reading);
      try {
        if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
        if (failReads > 0) {
          failReads--;
          throw "the status could not be read";
        }
        return { ...status };
      } finally {
        reading--;
      }
    },
    setClipboardIntegration: push("integration", (on) => (status.clipboardIntegrationEnabled = on)),
    setSourceAttribution: push("attribution", (on) => (status.sourceAttributionEnabled = on)),
    setSourceWebsite: push("website", (on) => {
      if (on && !status.websiteSetupReady) throw new Error("The extension is not ready");
      status.sourceWebsiteEnabled = on;
    }),
  };
  return {
    port,
    status,
    pushes,
    failNextRead: () => void failReads++,
    setReadDelay: (ms: number) => void (delay = ms),
    mostReading: () => mostReading,
  };
}

type Step =
  | { settings: FlagSettings }
  | { native: Partial<ClipboardSettingsStatus> }
  | { failNextRead: true }
  | { readDelayMs: number }
  | { retire: true };

interface Scenario {
  settings: FlagSettings;
  native?: Partial<ClipboardSettingsStatus>;
  readDelayMs?: number;
  steps?: Array<[atMs: number, step: Step]>;
  pushes: Push[];
  /** Reads made in all, to show when runs stop. */
  reads?: number;
}

const profile = (clipboardIntegration: boolean, sourceAttribution: boolean, sourceWebsite: boolean): FlagSettings => ({
  clipboardIntegration,
  sourceAttribution,
  sourceWebsite,
});

const RUN_FOR_MS = 12_000;

const scenarios: Array<[string, Scenario]> = [
  [
    "an empty profile pushes integration on and the website off once, and no attribution",
    { settings: profile(true, false, false), pushes: [["integration", true, 0], ["website", false, 0]], reads: 2 },
  ],
  [
    "attribution on with integration off pushes attribution off; integration on then pushes both on",
    {
      settings: profile(false, true, false),
      native: { clipboardIntegrationEnabled: true, sourceAttributionEnabled: true },
      steps: [[1_000, { settings: profile(true, true, false) }]],
      pushes: [
        ["integration", false, 0],
        ["attribution", false, 0],
        ["website", false, 0],
        ["integration", true, 1_000],
        ["attribution", true, 1_000],
        ["website", false, 1_000],
      ],
    },
  ],
  [
    "the website wanted but not ready is enabled by the first 2-second run after it is ready, then nothing more",
    {
      settings: profile(true, false, true),
      steps: [[2_500, { native: { websiteSetupReady: true, extensionConnected: true } }]],
      pushes: [
        ["integration", true, 0],
        ["website", true, 4_000],
      ],
      reads: 14,
    },
  ],
  [
    "the website already enabled natively: the 2-second runs push nothing",
    {
      settings: profile(true, true, true),
      native: { clipboardIntegrationEnabled: true, sourceAttributionEnabled: true, sourceWebsiteEnabled: true, websiteSetupReady: true },
      pushes: [],
    },
  ],
  [
    "a change while a run waits for the status retires it before its next step",
    {
      settings: profile(true, false, false),
      readDelayMs: 500,
      steps: [[100, { settings: profile(false, false, false) }]],
      // Only the new generation pushes: integration stays off, the website off once.
      pushes: [["website", false, 1_500]],
      reads: 3,
    },
  ],
  [
    "turning the website off stops the 2-second runs",
    {
      settings: profile(true, false, true),
      native: { clipboardIntegrationEnabled: true },
      steps: [[3_000, { settings: profile(true, false, false) }]],
      pushes: [["website", false, 3_000]],
      // Runs at 0 and 2,000 ms, then the new generation's one run.
      reads: 6,
    },
  ],
  [
    "a failed run does not stop the next one",
    {
      settings: profile(true, false, true),
      native: { websiteSetupReady: true },
      steps: [[0, { failNextRead: true }]],
      pushes: [
        ["integration", true, 2_000],
        ["website", true, 2_000],
      ],
    },
  ],
  [
    "2-second ticks while a slow run is under way queue one run at most",
    {
      settings: profile(true, false, true),
      native: { clipboardIntegrationEnabled: true },
      readDelayMs: 3_000,
      steps: [[5_000, { readDelayMs: 0 }]],
      pushes: [],
      // The slow run from 0 to 6,000 ms holds the ticks at 2,000 and 4,000 ms
      // as one waiting run, which runs at 6,000 ms; then one run for each tick.
      reads: 10,
    },
  ],
  [
    "a retired generation schedules nothing more",
    {
      settings: profile(true, false, true),
      steps: [[5_000, { retire: true }]],
      pushes: [["integration", true, 0]],
      reads: 6,
    },
  ],
];

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("clipboard-flag runs", () => {
  it.each(scenarios)("%s", async (_name, scenario) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const native = nativeFlags(scenario.native ?? {}, scenario.readDelayMs ?? 0);
    const readSpy = vi.spyOn(native.port, "read");
    const runs = createFlagRuns();
    const steps = [...(scenario.steps ?? [])];
    const apply = (step: Step) => {
      if ("settings" in step) runs.start(native.port, step.settings);
      else if ("native" in step) Object.assign(native.status, step.native);
      else if ("failNextRead" in step) native.failNextRead();
      else if ("readDelayMs" in step) native.setReadDelay(step.readDelayMs);
      else runs.retire();
    };
    while (steps[0]?.[0] === 0) apply(steps.shift()![1]);
    runs.start(native.port, scenario.settings);
    for (const [at, step] of steps) {
      await vi.advanceTimersByTimeAsync(at - Date.now());
      apply(step);
    }
    await vi.advanceTimersByTimeAsync(RUN_FOR_MS - Date.now());
    runs.retire();

    expect(native.pushes).toEqual(scenario.pushes);
    if (scenario.reads !== undefined) expect(readSpy).toHaveBeenCalledTimes(scenario.reads);
    expect(native.mostReading()).toBe(1);
    const failures = error.mock.calls.filter(([text]) => text === "Failed to apply clipboard settings:");
    expect(failures.map(([, reason]) => reason)).toEqual(
      scenario.steps?.some(([, step]) => "failNextRead" in step) ? ["the status could not be read"] : [],
    );
  });

  it("a slow run delays the next generation's first run instead of overlapping it", async () => {
    const native = nativeFlags({}, 3_000);
    const runs = createFlagRuns();
    runs.start(native.port, profile(true, false, true));
    await vi.advanceTimersByTimeAsync(1_000);
    runs.start(native.port, profile(false, false, false));
    await vi.advanceTimersByTimeAsync(10_000);
    runs.retire();
    // The first generation's run ends at 3,000 ms without a push; the new one reads twice from there.
    expect(native.pushes).toEqual([["website", false, 9_000]]);
    expect(native.mostReading()).toBe(1);
  });
});
