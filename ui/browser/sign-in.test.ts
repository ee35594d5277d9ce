// The sign-in page in chromium on the fake host: a first start without an
// entry choice lands on it with a prepared sign-in, without a main landmark;
// the aside shows on wide windows and gives way to the footnote at the
// panel's size; leaving without an account releases the preparation.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchChromium } from "./harness";

const url = inject("harnessUrl");

describe.skipIf(!inject("chromium"))("the sign-in page in chromium", () => {
  let browser: Browser;
  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });

  it.each([
    ["the panel's size", { width: 360, height: 520 }, false],
    ["a wide window", { width: 1280, height: 800 }, true],
  ])("at %s (%o) the aside shows: %s", async (_name, viewport, aside) => {
    const page = await browser.newPage({ viewport });
    // Set-up was skipped, so that going on without an account stays on the history page.
    await page.addInitScript(() => localStorage.setItem("tessaron.shortcutSetupSkipped", "true"));
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(`${url}settings`);
    await page.waitForURL(/\/sign-in$/);
    await page.getByText("Welcome to Tessaron").waitFor();
    expect(await page.evaluate(() => window.tessaronFake!.preparedSignIns())).toBe(1);
    expect(await page.locator("main").count()).toBe(0);
    expect(await page.getByText("Your items, ready everywhere.").isVisible()).toBe(aside);
    expect(await page.getByText("Secure sign-in · No password required").isVisible()).toBe(!aside);
    const card = await page.locator(".sign-in-card").boundingBox();
    expect(card!.width).toBeLessThanOrEqual(440);

    await page.getByRole("button", { name: "Continue without an account" }).click();
    await page.waitForURL(/127\.0\.0\.1:\d+\/$/);
    await page.locator("main[data-host='fake']").waitFor({ state: "attached" });
    // The history page's code comes on first use; the sign-in page stands until it is there.
    await page.locator("main h1", { hasText: "Clipboard history" }).waitFor({ state: "attached" });
    expect(await page.evaluate(() => window.tessaronFake!.preparedSignIns())).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("tessaron.entry"))).toBe('"local"');
    expect(errors).toEqual([]);
    await page.close();
  });
});
