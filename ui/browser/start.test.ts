// The built interface on the fake host in chromium: the entry document's
// theme before paint, the frame mounted, the host started, blur wired and
// an empty profile's settings pushed, and a host that breaks the contract
// never mounting.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium } from "./harness";

const url = inject("harnessUrl");

describe.skipIf(!inject("chromium"))("interface in chromium", () => {
  let browser: Browser;
  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });

  async function open(options: { fake?: object; theme?: string; dark?: boolean } = {}): Promise<Page> {
    const context = await browser.newContext({ colorScheme: options.dark ? "dark" : "light" });
    const page = await context.newPage();
    await page.addInitScript(
      ({ fake, theme }) => {
        (window as { tessaronFakeOptions?: object }).tessaronFakeOptions = fake;
        if (theme !== undefined) localStorage.setItem("theme", theme);
        // Past the entry gate: the user has chosen to go on without an account.
        localStorage.setItem("tessaron.entry", '"local"');
      },
      { fake: options.fake ?? {}, theme: options.theme },
    );
    return page;
  }

  it("serves on 127.0.0.1 and mounts the frame on the fake host", async () => {
    expect(new URL(url).hostname).toBe("127.0.0.1");
    const page = await open();
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(`${url}settings`);
    await page.waitForSelector("main[data-host='fake']", { state: "attached" });
    await page.waitForFunction(() => performance.getEntriesByName("tessaron:first-paint").length === 1);
    const calls = await page.evaluate(() => window.tessaronFake!.calls.map((c) => c.path));
    expect(calls.slice(0, 2)).toEqual(["attachAssets", "start"]);
    expect(calls.filter((path) => path === "start" || path === "window.hideOnBlur")).toEqual(["start", "window.hideOnBlur"]);
    // The settings of an empty profile reach the host once.
    await page.waitForFunction(() => window.tessaronFake!.callsTo("clipboardSettings.setSourceWebsite").length === 1);
    const pushes = await page.evaluate(() =>
      window.tessaronFake!.calls.filter((c) => /^(clipboardSettings\.set|systemPreferences\.set)/.test(c.path)).map((c) => [c.path, ...c.args]),
    );
    expect(pushes).toEqual([
      ["systemPreferences.setAutoPaste", true],
      ["clipboardSettings.setClipboardIntegration", true],
      ["clipboardSettings.setSourceWebsite", false],
    ]);
    await page.evaluate(() => window.tessaronFake!.blur());
    expect(await page.evaluate(() => window.tessaronFake!.callsTo("window.hide").length)).toBe(1);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it.each([
    [undefined, true, "dark"],
    ["0", true, "light"],
    ["1", false, "dark"],
    ['"Dark"', false, "light"],
  ])("stored theme %j with a dark system %s is %s before the first paint", async (theme, dark, expected) => {
    const page = await open({ theme, dark });
    await page.goto(url);
    const root = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute("data-theme"),
      classes: document.documentElement.className,
      scheme: document.documentElement.style.getPropertyValue("color-scheme"),
    }));
    expect(root).toEqual({ theme: expected, classes: expected, scheme: expected });
    await page.context().close();
  });

  it("a stored shortcut the grammar refuses shows its toast at the bottom centre", async () => {
    const page = await open();
    await page.addInitScript(() => localStorage.setItem("shortcut", '"SUPER+ +V"'));
    await page.goto(url);
    const toast = page.locator("[data-sonner-toast][data-type='error']");
    await toast.waitFor();
    expect(await toast.textContent()).toBe("Your saved shortcut is no longer supported. Set it again in Settings.");
    const box = (await toast.boundingBox())!;
    const viewport = page.viewportSize()!;
    expect(Math.abs(box.x + box.width / 2 - viewport.width / 2)).toBeLessThan(2);
    expect(box.y + box.height).toBeGreaterThan(viewport.height - 100);
    expect(await page.evaluate(() => window.tessaronFake!.callsTo("shortcuts.register").length)).toBe(0);
    await page.context().close();
  });

  it("a host that breaks the contract does not start", async () => {
    const page = await open({ fake: { kind: "desktop", omit: ["screenshot"] } });
    const logged: string[] = [];
    page.on("console", (message) => logged.push(message.text()));
    await page.goto(url);
    await page.waitForFunction(() => window.tessaronFake !== undefined);
    await page.waitForTimeout(200);
    expect(await page.locator("main").count()).toBe(0);
    expect(logged.join("\n")).toContain(
      'The desktop host breaks the TessaronHost contract: capability "screenshot" is declared but port "screenshot" is missing',
    );
    await page.context().close();
  });
});
