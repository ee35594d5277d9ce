// The set-up page in chromium on the fake host, typed into with the real
// keyboard: chords named as the browser reports them (Meta as Super,
// punctuation with Shift by its physical key), Tab leaving the field, and
// the whole road from recording Ctrl+Shift+K to "Start using Tessaron", with
// screenshots of both steps kept as artefacts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { launchChromium } from "../harness";
import { artefactFolder } from "../../test/artefacts";

const url = inject("harnessUrl");
const artefacts = artefactFolder("setup");

describe.skipIf(!inject("chromium"))("the set-up page in chromium", () => {
  let browser: Browser;
  let page: Page;
  let errors: string[];

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });
  beforeEach(async () => {
    await page?.close();
    page = await browser.newPage({ viewport: { width: 400, height: 600 } });
    errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(`${url}setup/index.html`);
    await page.waitForFunction(() => document.body.dataset.ready === "true");
    await page.getByRole("heading", { name: "Set it up!" }).waitFor();
  });

  const field = () => page.getByLabel("Keyboard shortcut");

  /** Holds the keys down in order, then lets them go in the reverse order. */
  async function chord(...keys: string[]) {
    for (const key of keys) await page.keyboard.down(key);
    for (const key of [...keys].reverse()) await page.keyboard.up(key);
  }

  it.each([
    [["Control", "Shift", "KeyK"], "Ctrl + Shift + K"],
    [["Meta", "Shift", "KeyV"], "Super + Shift + V"],
    [["Control", "Shift", "Slash"], "Ctrl + Shift + /"],
    [["Control", "Alt", "Digit1"], "Ctrl + Alt + 1"],
    [["Shift", "Control", "BracketLeft"], "Shift + Ctrl + ["],
  ])("the focused recorder records %j as %s", async (keys, shown) => {
    await expect.poll(() => field().evaluate((element) => element === document.activeElement)).toBe(true);
    await chord(...keys);
    expect(await field().inputValue()).toBe(shown);
    expect(errors).toEqual([]);
  });

  it("Tab leaves the field without being recorded", async () => {
    await page.keyboard.press("Tab");
    expect(await field().inputValue()).toBe("Set Tessaron Shortcut");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Continue");
    expect(await field().getAttribute("data-focused")).toBe("false");
  });

  it("records Ctrl+Shift+K, registers it, and the first press opens the way to the history", async () => {
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Invalid shortcut!").waitFor();
    await field().focus();
    await chord("Control", "Shift", "KeyK");
    // The recorded chord clears the complaint once the page has drawn it.
    await page.getByText("Invalid shortcut!").waitFor({ state: "detached" });
    expect(await page.getByText("Invalid shortcut!").count()).toBe(0);
    await page.screenshot({ path: join(artefacts, "choose.png") });

    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Test your Shortcut!" }).waitFor();
    expect(await page.evaluate(() => window.tessaronFake!.callsTo("shortcuts.register"))).toEqual([["CONTROL+SHIFT+K"]]);
    expect(await page.evaluate(() => localStorage.getItem("shortcut"))).toBe('"CONTROL+SHIFT+K"');
    expect(await page.getByText("Ctrl + Shift + K").isVisible()).toBe(true);
    expect(await page.getByRole("button", { name: "Start using Tessaron" }).isDisabled()).toBe(true);
    await page.screenshot({ path: join(artefacts, "test.png") });

    await page.evaluate(() => window.tessaronFake!.triggerShortcut());
    await page.getByRole("heading", { name: "Your shortcut works!" }).waitFor();
    await page.screenshot({ path: join(artefacts, "works.png") });
    await page.getByRole("button", { name: "Start using Tessaron" }).click();
    expect(await page.evaluate(() => window.setupNavigations)).toEqual([{ to: "/", replace: false }]);
    expect(errors).toEqual([]);
  });
});
