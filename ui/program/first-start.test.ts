// A start of the real program as a user makes it (no driver), under Xvfb and
// openbox: the panel is shown when nothing else would let the user reach it:
// a profile without a shortcut (the set-up is where one is made), a desktop
// without a tray host (openbox alone; its "Show" is out of reach), or both.
// With a stored shortcut and a tray host (an XEmbed tray stands in) it starts
// hidden, and the shortcut brings it up. Pictures of the first start, light
// and dark, are kept as artefacts, with the time from start to panel.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { missingTools, ProgramHarness, waitFor } from "./harness.mjs";
import { artefactFolder } from "../test/artefacts";

const missing = missingTools(undefined, ["xwininfo"]);
if (missing) console.log(`SKIPPED: ${missing}`);
const artefacts = artefactFolder("first-start");
const SHORTCUT = ["Control_L", "Shift_L", "k"];
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(missing !== null)("the first start of the real program", () => {
  const harness = new ProgramHarness();
  const timings: Record<string, number> = {};

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    await harness.startDesktop();
  });
  afterAll(async () => {
    writeFileSync(join(artefacts, "timings.json"), `${JSON.stringify(timings, null, 2)}\n`);
    await harness.stop();
  });

  /** Forgets everything the program kept: the next start is a first one. */
  const freshProfile = () => harness.clearProfile();

  /** A profile past sign-in with the shortcut Ctrl+Shift+K stored, made through the driver. */
  async function storedShortcutProfile() {
    freshProfile();
    await harness.startProgram();
    await harness.waitInPage("window.tessaronInterface !== undefined", "the interface");
    await harness.execute(
      "localStorage.setItem('tessaron.entry', JSON.stringify('local')); localStorage.setItem('shortcut', JSON.stringify('CONTROL+SHIFT+K')); return null;",
    );
    await harness.stopProgram();
  }

  async function startAndSee(name: string, env: Record<string, string> = {}) {
    const started = Date.now();
    const program = harness.startPlain(env);
    await waitFor(() => harness.panelViewable(), "the panel on the screen", 30_000);
    timings[name] = Date.now() - started;
    return program;
  }

  it.each([
    ["a fresh profile without a tray host", false, false],
    ["a fresh profile with a tray host", false, true],
    ["a stored shortcut without a tray host", true, false],
  ])("%s shows the panel", async (name, stored, withTray) => {
    if (stored) await storedShortcutProfile();
    else freshProfile();
    const tray = withTray ? await harness.showTray() : null;
    const program = await startAndSee(name);
    await program.stop();
    await tray?.stop();
  });

  it("with a stored shortcut and a tray host it starts hidden, and the shortcut shows it", async () => {
    await storedShortcutProfile();
    const tray = await harness.showTray();
    const program = harness.startPlain();
    // Until the interface has registered the shortcut a press does nothing;
    // the panel must not come up by itself meanwhile.
    await waitFor(
      async () => {
        expect(harness.panelViewable()).toBe(false);
        harness.press(...SHORTCUT);
        await sleep(250);
        return harness.panelViewable();
      },
      "the panel summoned by the shortcut",
      60_000,
    );
    await program.stop();
    await tray.stop();
  });

  it.each(["light", "dark"] as const)("the first start in the %s theme", async (theme) => {
    freshProfile();
    const program = await startAndSee(`first start (${theme})`, theme === "dark" ? { GTK_THEME: "Adwaita:dark" } : {});
    const setUp = await waitFor(
      () => {
        const id = harness.panelWindow();
        return id ? harness.windowGeometry(id) : null;
      },
      "the panel's place",
    );
    // The page is drawn a moment after the window maps.
    await sleep(1_500);
    harness.screenshotRoot(join(artefacts, `first-start-${theme}.png`));
    expect(setUp!.viewable).toBe(true);
    await program.stop();
  });
});
