// The program of the Debian package, unpacked into a temporary root, run
// from there under Xvfb (cmake/tests/package_test.sh builds the package,
// unpacks it and runs this file, with the unpacked root's share folder among
// the desktop's data folders): its panel shows, a copy by another client
// becomes a stored item, automatic updates are left to the package manager
// and the settings page says so, and launch at login writes an entry that
// starts the installed program with the installed theme's icon. Which files
// it opened is the script's to check.
import { readFileSync, readdirSync, existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { missingTools, ProgramHarness, waitFor } from "./harness.mjs";

const root = process.env.TESSARON_INSTALLED_ROOT ?? "";
const missing = root ? missingTools() : "no unpacked package (TESSARON_INSTALLED_ROOT): cmake/tests/package_test.sh runs this";
if (missing) console.log(`SKIPPED: ${missing}`);

const ID = "app.tessaron.desktop";
const SETTINGS_SHOWN = "location.pathname === '/settings' && document.querySelector('.settings-page h1') !== null";

describe.skipIf(missing !== null)("the program of the Debian package", () => {
  const harness = new ProgramHarness();

  beforeAll(async () => {
    await harness.startOnHistory({ env: { XDG_DATA_DIRS: `${join(root, "usr", "share")}:/usr/share` } });
    // The driver started the program through the tracing script; the
    // harness finds its windows by the program file that runs.
    (harness as { program: string }).program = join(root, "usr", "bin", "tessaron");
  });
  afterAll(() => harness.stop());

  it("shows its panel", async () => {
    await waitFor(() => harness.panelViewable(), "the panel on the screen");
  });

  it("stores a copy by another client as an item", async () => {
    await harness.untilCopiesAreStored();
  });

  it("leaves its updates to the package manager, as the settings page says", async () => {
    expect(await harness.evaluate("tessaronInterface.host.capabilities.appAutoUpdate")).toEqual({ ok: false });
    await harness.command("POST", "/url", { url: "tessaron://localhost/settings" });
    await harness.waitInPage(SETTINGS_SHOWN, "the settings page");
    const text = "Tessaron can't update itself here: its program file is not yours to replace. " +
      "Your package manager, or whoever installed Tessaron, keeps it up to date.";
    await harness.waitInPage(`document.querySelector('.settings-page').textContent.includes(${JSON.stringify(text)})`, "the updates notice");
    const box = await harness.execute(
      "var l = Array.from(document.querySelectorAll('label')).find(function (l) { return l.textContent.trim() === 'Install updates automatically'; }); return l && l.control ? [l.control.checked, l.control.disabled] : null;",
    );
    expect(box).toEqual([false, true]);
  });

  it("launch at login starts the installed program with its theme icon", async () => {
    expect(await harness.evaluate("tessaronInterface.host.systemPreferences.setAutoStart(true)")).toEqual({ ok: null });
    const folder = join(harness.home, "config", "autostart");
    const file = join(folder, `${ID}.desktop`);
    await waitFor(() => existsSync(file), "the autostart entry", 10_000);
    expect(readdirSync(folder)).toEqual([`${ID}.desktop`]);
    const entry = readFileSync(file, "utf8");
    expect(entry).toContain(`\nExec="${join(root, "usr", "bin", "tessaron")}"\n`);
    expect(entry).toContain(`\nIcon=${ID}\n`);
  });
});
