// The settings page in the real program under Xvfb: reached from the app
// menu by the driver's clicks; a shortcut recorded there through XTest and
// applied re-registers the global shortcut (the new chord summons the panel,
// the old one no longer does); launch on startup writes and removes the XDG
// autostart entry, and an entry the session marked Hidden=true is read as off
// at the next start; the local MCP switch writes mcp.json on and off.
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ENTRY_URL, HISTORY_SHOWN, missingTools, ProgramHarness, waitFor } from "./harness.mjs";

const harness = new ProgramHarness();
const missing = missingTools() ?? (harness.peer ? null : "the X11 peer is not built (TESSARON_X11_PEER)");
if (missing) console.log(`SKIPPED: ${missing}`);

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const js = (value: unknown) => JSON.stringify(value);
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const SETTINGS_SHOWN = "location.pathname === '/settings' && document.querySelector('.settings-page h1') !== null";

describe.skipIf(missing !== null)("the settings page in the real program", () => {
  beforeAll(async () => {
    await harness.startOnHistory();
  });
  afterAll(() => harness.stop());

  /** Marks the first visible element that `find` (a page function body over `document`) answers, and clicks it through the driver. */
  async function clickFound(find: string, what: string): Promise<void> {
    const marked = await harness.execute(
      `document.querySelectorAll('[data-test-target]').forEach(function (e) { e.removeAttribute('data-test-target'); });
       var e = (function () { ${find} })(); if (!e) return false; e.scrollIntoView({ block: 'center' }); e.setAttribute('data-test-target', ''); return true;`,
    );
    if (!marked) throw new Error(`no ${what} to click`);
    const found = (await harness.command("POST", "/element", { using: "css selector", value: "[data-test-target]" })) as Record<string, string>;
    const answer = (await harness.command("POST", `/element/${found[ELEMENT]}/click`, {})) as { error?: string } | null;
    if (answer?.error) throw new Error(`the click on ${what} failed: ${answer.error}`);
  }
  const clickButton = (name: string) =>
    clickFound(
      `return Array.from(document.querySelectorAll('button')).find(function (b) { return (b.getAttribute('aria-label') || b.textContent.trim()) === ${js(name)} && b.getClientRects().length > 0; });`,
      `the button ${name}`,
    );
  const checkboxOf = (label: string) =>
    `Array.from(document.querySelectorAll('label')).filter(function (l) { return l.textContent.trim() === ${js(label)}; }).map(function (l) { return l.control; })[0]`;
  const clickCheckbox = (label: string) => clickFound(`return ${checkboxOf(label)};`, `the checkbox ${label}`);
  const checked = async (label: string) => harness.execute(`var c = ${checkboxOf(label)}; return c ? [c.checked, c.disabled] : null;`);

  async function openSettings() {
    await clickButton("App menu");
    await clickButton("App settings");
    await harness.waitInPage(SETTINGS_SHOWN, "the settings page");
  }

  /** The settings page on a shown panel, whatever the test before left. */
  async function onSettings() {
    if (!harness.panelViewable()) await harness.summon(...shortcutKeys);
    if ((await harness.execute(`return ${SETTINGS_SHOWN};`)) !== true) await openSettings();
  }

  /** Names the step a failure happened at. */
  async function step<T>(what: string, run: () => Promise<T>): Promise<T> {
    try {
      return await run();
    } catch (error) {
      throw new Error(`${what}: ${(error as Error).message}`);
    }
  }

  // The chord that summons the panel: the stored one, then the one the first test applies.
  let shortcutKeys = ["Control_L", "Shift_L", "k"];

  it("is reached from the app menu, and a shortcut applied there replaces the global one", async () => {
    await step("the stored shortcut", () => harness.summon("Control_L", "Shift_L", "k"));
    await openSettings();
    await clickFound("return document.querySelector('.settings-page .shortcut-recorder');", "the recorder");
    await harness.waitInPage("document.activeElement === document.querySelector('.settings-page .shortcut-recorder')", "the recorder's focus");
    harness.press("Control_L", "Alt_L", "j");
    await waitFor(
      async () => (await harness.execute("return document.querySelector('.settings-page .shortcut-recorder').value;")) === "Ctrl + Alt + J",
      "the recording",
      10_000,
    );
    await clickButton("Apply");
    await waitFor(async () => (await harness.execute("return localStorage.getItem('shortcut');")) === '"CONTROL+ALT+J"', "the stored shortcut", 10_000);
    await harness.waitInPage(`document.body.textContent.indexOf('Your shortcut is Ctrl + Alt + J') >= 0`, "the stored shortcut shown");

    // Hidden, the panel comes back with the new chord.
    await harness.evaluate("tessaronInterface.host.window.hide()");
    await waitFor(() => !harness.panelViewable(), "the panel to hide");
    await step("the new shortcut", () => harness.summon("Control_L", "Alt_L", "j"));
    shortcutKeys = ["Control_L", "Alt_L", "j"];

    // The old chord no longer reaches the program.
    await harness.evaluate("tessaronInterface.host.window.hide()");
    await waitFor(() => !harness.panelViewable(), "the panel to hide again");
    const heard = () => harness.execute("return window.summons;");
    const before = await heard();
    for (let i = 0; i < 3; i++) {
      harness.press("Control_L", "Shift_L", "k");
      await sleep(500);
    }
    expect(await heard()).toBe(before);
    expect(harness.panelViewable()).toBe(false);
    await step("the new shortcut again", () => harness.summon("Control_L", "Alt_L", "j"));
  });

  const autostart = () => join(harness.home, "config", "autostart");
  const entries = () => (existsSync(autostart()) ? readdirSync(autostart()).filter((name) => name.endsWith(".desktop")) : []);

  it("launch on startup writes and removes the XDG autostart entry; an entry marked Hidden=true reads as off", async () => {
    await onSettings();
    expect(entries()).toEqual([]);
    expect(await checked("Launch on startup")).toEqual([false, false]);

    await clickCheckbox("Launch on startup");
    await waitFor(() => entries().length === 1, "the autostart entry", 10_000);
    const text = readFileSync(join(autostart(), entries()[0]!), "utf8");
    expect(text).toContain("[Desktop Entry]\nType=Application\nName=Tessaron\nExec=");
    await waitFor(async () => (await harness.execute("return localStorage.getItem('auto_start');")) === "true", "the stored value", 10_000);

    await waitFor(async () => js(await checked("Launch on startup")) === js([true, false]), "the checkbox ticked and usable", 10_000);
    await clickCheckbox("Launch on startup");
    await waitFor(() => entries().length === 0, "the entry removed", 10_000);
    await waitFor(async () => (await harness.execute("return localStorage.getItem('auto_start');")) === "false", "the stored value off", 10_000);

    // The session's own settings switched the entry off: the next start reads it as off.
    await clickCheckbox("Launch on startup");
    await waitFor(() => entries().length === 1, "the entry again", 10_000);
    const file = join(autostart(), entries()[0]!);
    writeFileSync(file, `${readFileSync(file, "utf8")}Hidden=true\n`);
    await harness.command("POST", "/url", { url: ENTRY_URL });
    await harness.waitInPage(HISTORY_SHOWN, "the history");
    await waitFor(async () => (await harness.execute("return localStorage.getItem('auto_start');")) === "false", "the entry read as off", 10_000);
    await openSettings();
    await waitFor(async () => js(await checked("Launch on startup")) === js([false, false]), "the checkbox unticked", 10_000);
  });

  it("the local MCP switch writes mcp.json on and off", async () => {
    const file = join(harness.dataDir, "mcp.json");
    await onSettings();
    await clickButton("Configure");
    await harness.waitInPage(`${checkboxOf("Run the local MCP server")} !== undefined && !${checkboxOf("Run the local MCP server")}.disabled`, "the MCP switch");
    await clickCheckbox("Run the local MCP server");
    await waitFor(() => existsSync(file) && JSON.parse(readFileSync(file, "utf8")).enabled === true, "mcp.json on", 10_000);
    await harness.waitInPage(`${checkboxOf("Run the local MCP server")}.checked && !${checkboxOf("Run the local MCP server")}.disabled`, "the switch on");
    await clickCheckbox("Run the local MCP server");
    await waitFor(() => JSON.parse(readFileSync(file, "utf8")).enabled === false, "mcp.json off", 10_000);
    expect((await harness.evaluate("tessaronInterface.host.localMcp.getEnabled()")).ok).toBe(false);
  });
});
