// The set-up road in the real program under Xvfb on a fresh profile, typed
// into through XTest: the interface opens on set-up, the keys record
// Ctrl+Shift+K, Continue registers it, pressing it marks the test step,
// "Start using Tessaron" lands on the history, and after a restart the
// stored shortcut still summons the hidden panel. Screenshots of both steps
// are kept as artefacts.
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ENTRY_URL, missingTools, ProgramHarness, waitFor } from "./harness.mjs";
import { artefactFolder } from "../test/artefacts";

const peer = process.env.TESSARON_X11_PEER ?? "";
const missing = missingTools(undefined, ["xwininfo", "import", "convert"]) ?? (existsSync(peer) ? null : "the X11 peer is not built (TESSARON_X11_PEER)");
if (missing) console.log(`SKIPPED: ${missing}`);
const artefacts = artefactFolder("setup-program");

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(missing !== null)("the set-up road in the real program", () => {
  const harness = new ProgramHarness();
  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    await harness.startDesktop();
  });
  afterAll(() => harness.stop());

  const pressShortcut = () => harness.press("Control_L", "Shift_L", "k");

  const text = (selector: string) => harness.execute(`var e = document.querySelector(${JSON.stringify(selector)}); return e ? e.value ?? e.textContent : null;`);
  /** Clicks the button whose text is `name`. */
  const click = (name: string) =>
    harness.execute(
      `var b = Array.from(document.querySelectorAll('button')).find(function (b) { return b.textContent === ${JSON.stringify(name)}; }); if (!b || b.disabled) return false; b.click(); return true;`,
    );
  const visible = (heading: string) =>
    `Array.from(document.querySelectorAll('h1')).some(function (h) { return h.textContent === ${JSON.stringify(heading)} && getComputedStyle(h).visibility === 'visible'; })`;

  async function screenshot(name: string) {
    // Once the step has drawn on the screen.
    await new Promise((done) => setTimeout(done, 500));
    harness.screenshotPanel(join(artefacts, `${name}.png`));
  }

  const until = (condition: () => boolean | Promise<boolean>, what: string, limit = 20_000) => waitFor(condition, what, limit);

  it("a first start opens on set-up; Ctrl+Shift+K typed through XTest is recorded, registered and tested", async () => {
    await harness.startProgram();
    await harness.waitInPage("window.tessaronSettings !== undefined", "the interface");
    // Without an account: the entry choice the sign-in page would store, then the interface afresh.
    await harness.execute("localStorage.setItem('tessaron.entry', JSON.stringify('local')); return null;");
    await harness.command("POST", "/url", { url: ENTRY_URL });
    await harness.waitInPage(`location.pathname === '/setup' && ${visible("Set it up!")}`, "the set-up page");
    await harness.waitInPage("document.activeElement === document.querySelector('.shortcut-recorder')", "the recorder's focus");

    pressShortcut();
    await until(async () => (await text(".shortcut-recorder")) === "Ctrl + Shift + K", "the recording");
    await screenshot("choose");

    expect(await click("Continue")).toBe(true);
    await harness.waitInPage(visible("Test your Shortcut!"), "the test step");
    expect(await harness.execute("return localStorage.getItem('shortcut');")).toBe('"CONTROL+SHIFT+K"');
    expect(await text(".setup-shortcut")).toBe("Ctrl + Shift + K");
    expect(await click("Start using Tessaron")).toBe(false);
    await screenshot("test");

    // The registered shortcut reaches the program from the X server, not from the page.
    pressShortcut();
    await harness.waitInPage(visible("Your shortcut works!"), "the press to mark the test step");

    expect(await click("Start using Tessaron")).toBe(true);
    await harness.waitInPage("location.pathname === '/'", "the history");
    // The set-up guard lets the history stand now that a shortcut is stored.
    await sleep(500);
    expect(await harness.execute("return location.pathname;")).toBe("/");
  });

  it("after a restart the stored shortcut still summons the panel", async () => {
    await harness.stopProgram();
    await harness.startProgram({ navigate: false });
    await harness.command("POST", "/url", { url: "tessaron://localhost/" });
    await harness.waitInPage("window.tessaronSettings !== undefined && document.querySelector('[data-host]') !== null", "the interface");
    // The stored shortcut keeps the set-up guard from sending the history to set-up.
    await sleep(500);
    expect(await harness.execute("return location.pathname;")).toBe("/");
    await harness.execute(
      "window.summons = 0; tessaronInterface.host.shortcuts.onTriggered(function () { window.summons += 1; }); return null;",
    );
    // Hidden as a close would; with a shortcut stored, hiding is allowed.
    expect(await harness.evaluate("tessaronInterface.host.window.hide()")).toEqual({ ok: null });
    await until(() => !harness.panelViewable(), "the panel to hide");

    // The interface registers the stored shortcut as it starts: press until it answers (bounded).
    for (let attempt = 0; ; attempt += 1) {
      pressShortcut();
      try {
        await until(async () => (await harness.execute("return window.summons;")) as number > 0, "the summons", 2_000);
        break;
      } catch (error) {
        if (attempt === 9) throw error;
      }
    }
    await until(() => harness.panelViewable(), "the panel to show");
  });
});
