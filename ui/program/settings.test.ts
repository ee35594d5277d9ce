// The user's settings in the real program under Xvfb: a fresh profile ends
// with the native clipboard flags pushed by the interface, and a setting
// changed in the page survives a restart of the program on the same data
// folder, reaching the native side again at the next start.
import { statSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { missingTools, ProgramHarness } from "./harness.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);

const STATUS = "tessaronInterface.host.clipboardSettings.read()";

describe.skipIf(missing !== null)("settings in the real program", () => {
  const harness = new ProgramHarness();
  beforeAll(async () => {
    await harness.startDesktop();
  });
  afterAll(() => harness.stop());

  async function startAndWait() {
    await harness.startProgram();
    // A fresh profile is signed out: the entry gate shows the sign-in page, which has no main landmark.
    await harness.waitInPage("window.tessaronSettings !== undefined && document.querySelector('[data-host]') !== null", "the interface");
  }

  async function statusOnceSettled(what: string, holds: (status: Record<string, unknown>) => boolean) {
    const deadline = Date.now() + 20_000;
    for (;;) {
      const answer = await harness.evaluate(STATUS);
      const status = answer.ok as Record<string, unknown>;
      if (status && holds(status)) return status;
      if (Date.now() > deadline) throw new Error(`the status never showed ${what}: ${JSON.stringify(answer)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  it("a fresh profile ends with integration on, attribution and the website off", async () => {
    await startAndWait();
    const status = await statusOnceSettled("integration on", (s) => s.clipboardIntegrationEnabled === true);
    expect(status).toMatchObject({ clipboardIntegrationEnabled: true, sourceAttributionEnabled: false, sourceWebsiteEnabled: false });
    // Nothing was stored for it: the default was pushed.
    expect(await harness.execute("return localStorage.getItem('clipboard_integration_enabled');")).toBeNull();
  });

  it("a setting changed in the page is there after a restart and pushed again", async () => {
    await harness.execute("tessaronSettings.set('sourceAttribution', true); tessaronSettings.set('theme', 0); return null;");
    await statusOnceSettled("attribution on", (s) => s.sourceAttributionEnabled === true);
    await harness.stopProgram();
    // The web view's storage lies in the program's data folder, readable by the user only.
    expect(statSync(join(harness.dataDir, "webview/localstorage")).isDirectory()).toBe(true);
    expect(statSync(join(harness.dataDir, "webview")).mode & 0o777).toBe(0o700);

    await startAndWait();
    expect(
      await harness.execute(
        "return [localStorage.getItem('source_attribution_enabled'), tessaronSettings.get('sourceAttribution'), document.documentElement.getAttribute('data-theme')];",
      ),
    ).toEqual(["true", true, "light"]);
    // The new process starts with every flag off; the pusher turns attribution back on.
    await statusOnceSettled("attribution on again", (s) => s.sourceAttributionEnabled === true && s.clipboardIntegrationEnabled === true);
  });
});
