// The settings page in chromium, in the whole interface on the fake host and
// the fake items service, against the stand-in service: reached from the app
// menu, the search ("paste" keeps the auto-paste row, "qqq" finds nothing),
// the website set-up that turns detection on once the status is ready, the
// MCP configuration's copy on the system clipboard, the stored shortcut in
// the same words as the set-up's, Dark on the root and in
// storage, and Go back to the history where the list was left. Screenshots
// of the page in both themes are kept as artefacts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { startStandin, type Standin } from "../../../tools/service-standin/index.js";
import { artefactFolder } from "../../test/artefacts";
import { launchChromium } from "../harness";

const harness = inject("harnessUrl");
const artefacts = artefactFolder("settings");
const MCP_JSON = '{"mcpServers":{"tessaron":{"command":"tessaron","args":["mcp","serve"]}}}';

describe.skipIf(!inject("chromium"))("the settings page in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let context: BrowserContext;
  let page: Page;
  let errors: string[];

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });
  beforeEach(() => standin.reset());

  /** The interface on the history page with `count` items, a local profile past set-up. */
  async function open(count = 0, options: { theme?: "light" | "dark" } = {}) {
    await context?.close();
    context = await browser.newContext({ viewport: { width: 360, height: 520 }, colorScheme: options.theme ?? "light" });
    page = await context.newPage();
    errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.addInitScript(
      ({ service, count }) => {
        localStorage.setItem("tessaron.entry", '"local"');
        localStorage.setItem("shortcut", '"CONTROL+SHIFT+V"');
        window.tessaronServiceUrl = service;
        window.settingsHarness = { count };
      },
      { service: standin.url, count },
    );
    await page.goto(`${harness}settings/index.html`);
    await page.waitForFunction(() => document.body.dataset.ready === "true");
    await page.getByRole("heading", { name: "Clipboard history" }).waitFor({ state: "attached" });
  }

  async function toSettings() {
    await page.getByRole("button", { name: "App menu" }).click();
    await page.getByRole("menuitem", { name: "App settings" }).click();
    await page.getByRole("heading", { name: "App Settings" }).waitFor();
    expect(await page.evaluate(() => window.settingsHarness!.path!())).toBe("/settings");
  }

  /** Makes the fake host's clipboard status the given one, over integration on. */
  const scriptStatus = (status: Record<string, boolean>) =>
    page.evaluate((values) => {
      window.tessaronFake!.answer("clipboardSettings.read", () => ({
        enabled: true,
        clipboardIntegrationEnabled: true,
        sourceAttributionEnabled: false,
        sourceWebsiteEnabled: false,
        extensionConnected: false,
        siteAccessGranted: false,
        contentScriptRegistered: false,
        websiteSetupReady: false,
        epoch: 1,
        ...values,
      }));
    }, status);

  it("the search keeps the rows holding its text and says when nothing matches", async () => {
    await open();
    await toSettings();
    const search = page.getByRole("searchbox", { name: "Search settings" });
    await search.fill("paste");
    await expect.poll(() => page.getByRole("checkbox", { name: "Launch on startup" }).isVisible()).toBe(false);
    expect(await page.getByRole("checkbox", { name: "Auto paste" }).isVisible()).toBe(true);
    expect(await page.getByRole("heading", { name: "Clipboard Integration" }).isVisible()).toBe(true);
    expect(await page.getByRole("heading", { name: "Appearance" }).isVisible()).toBe(false);
    await search.fill("qqq");
    await page.getByText("No settings found.").waitFor();
    await page.getByRole("button", { name: "Clear settings search" }).click();
    await page.getByText("No settings found.").waitFor({ state: "detached" });
    expect(await page.getByRole("checkbox", { name: "Launch on startup" }).isVisible()).toBe(true);
    expect(errors).toEqual([]);
  });

  it("the stored shortcut reads in the desktop's words, as the set-up writes it", async () => {
    await open();
    await toSettings();
    const line = page.getByText(/^Your shortcut is /);
    await line.scrollIntoViewIfNeeded();
    expect(await line.textContent()).toBe("Your shortcut is Ctrl + Shift + V");
    expect(errors).toEqual([]);
  });

  it("ticking website detection opens the set-up, which turns it on once the status reports ready", async () => {
    await open();
    await scriptStatus({});
    await toSettings();
    const website = page.getByRole("checkbox", { name: "Auto detect source website" });
    await expect.poll(() => website.isEnabled()).toBe(true);
    await website.click();
    const dialog = page.getByRole("dialog", { name: "Set up source website detection" });
    await dialog.getByText("Extension connected — Waiting").waitFor();
    // Ticking turns nothing on (the start's push of the stored value off is all there is).
    const websiteCalls = () => page.evaluate(() => window.tessaronFake!.callsTo("clipboardSettings.setSourceWebsite"));
    expect(await websiteCalls()).not.toContainEqual([true]);

    await page.evaluate(() => {
      let enabled = false;
      const fake = window.tessaronFake!;
      fake.answer("clipboardSettings.setSourceWebsite", (value: boolean) => void (enabled = value));
      fake.answer("clipboardSettings.read", () => ({
        enabled: true,
        clipboardIntegrationEnabled: true,
        sourceAttributionEnabled: false,
        sourceWebsiteEnabled: enabled,
        extensionConnected: true,
        siteAccessGranted: true,
        contentScriptRegistered: true,
        websiteSetupReady: true,
        epoch: 2,
      }));
    });
    await dialog.waitFor({ state: "hidden", timeout: 10_000 });
    expect(await website.isChecked()).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem("source_website_enabled"))).toBe("true");
    expect(await websiteCalls()).toContainEqual([true]);
  });

  it("Copy puts the MCP configuration's JSON line, and nothing else, on the system clipboard", async () => {
    await open();
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(harness).origin });
    await toSettings();
    await page.getByRole("button", { name: "Configure" }).click();
    const dialog = page.getByRole("dialog", { name: "Tessaron MCP" });
    await dialog.getByRole("button", { name: "Copy" }).click();
    await dialog.getByRole("button", { name: "Copied" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(MCP_JSON);
  });

  it("Dark sets the root's class, its data attribute and the stored number", async () => {
    await open();
    await toSettings();
    // A first visit stores System.
    expect(await page.evaluate(() => localStorage.getItem("theme"))).toBe("2");
    await page.getByRole("group", { name: "Theme" }).getByRole("button", { name: "Dark" }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");
    expect(await page.evaluate(() => [document.documentElement.className, localStorage.getItem("theme")])).toEqual(["dark", "1"]);
    expect(await page.getByRole("button", { name: "Dark" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("Go back returns to the history with the list where it was left", async () => {
    await open(300);
    const feed = page.getByRole("feed", { name: "Item history" });
    await feed.getByRole("article").first().waitFor();
    // Scroll well down the list, over pages it loads as it goes.
    for (let i = 0; i < 6; i++) {
      await feed.evaluate((element) => element.scrollBy(0, 600));
      await page.waitForTimeout(150);
    }
    await page.waitForTimeout(400);
    const before = await feed.evaluate((element) => element.scrollTop);
    const firstInView = async () =>
      feed.evaluate((element) => {
        const top = element.getBoundingClientRect().top;
        const rows = [...element.querySelectorAll<HTMLElement>("[data-item-id]")];
        return rows.find((row) => row.getBoundingClientRect().bottom > top + 1)?.dataset.itemId ?? null;
      });
    const rowBefore = await firstInView();
    expect(before).toBeGreaterThan(1000);

    await toSettings();
    await page.getByRole("button", { name: "Go back" }).click();
    await feed.getByRole("article").first().waitFor();
    await expect.poll(() => feed.evaluate((element) => element.scrollTop), { timeout: 5_000 }).toBeGreaterThan(before - 2);
    expect(await feed.evaluate((element) => element.scrollTop)).toBeLessThan(before + 2);
    expect(await firstInView()).toBe(rowBefore);
    expect(errors).toEqual([]);
  });

  it.each(["light", "dark"] as const)("draws the page in the %s theme (kept as a screenshot)", async (theme) => {
    await open(0, { theme });
    await toSettings();
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe(theme);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(artefacts, `settings-${theme}.png`) });
    await page.getByRole("heading", { name: "Appearance" }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artefacts, `settings-${theme}-end.png`) });
  });
});
