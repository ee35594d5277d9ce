// The guide pages in chromium. In the whole interface on the fake host: a
// manager the route does not know shows the choose screen, choosing one adds
// a history entry, and the copy buttons put each step's exact text on the
// clipboard with a status that moves to the latest step and clears after
// two seconds; screenshots of both screens and of the hiding notice, light
// and dark, are kept as artefacts. On the guides page, over the desktop
// host's window and app-information ports: the notice goes to the history
// after two seconds and hides the window only when a shortcut is stored,
// and the app name the shell answers is the window class the rules match
// (a name that cannot be written into a rule gives no steps).
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { artefactFolder } from "../../test/artefacts";
import { launchChromium } from "../harness";
import type { GuidesPageOptions } from "./page";

const harness = inject("harnessUrl");
const origin = harness ? new URL(harness).origin : "";
const artefacts = artefactFolder("guides");
const SHORTCUT = JSON.stringify("CONTROL+SHIFT+V");

describe.skipIf(!inject("chromium"))("the guide pages in chromium", () => {
  let browser: Browser;
  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });

  /** The whole interface at `path`, past sign-in and set-up. */
  async function openInterface(path: string, theme: "light" | "dark" = "light"): Promise<{ context: BrowserContext; page: Page }> {
    const context = await browser.newContext({ viewport: { width: 360, height: 520 }, colorScheme: theme });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    const page = await context.newPage();
    await page.addInitScript((shortcut) => {
      localStorage.setItem("tessaron.entry", JSON.stringify("local"));
      localStorage.setItem("shortcut", shortcut);
    }, SHORTCUT);
    await page.goto(`${origin}${path}`);
    await page.locator("[data-host='fake']").waitFor({ state: "attached" });
    return { context, page };
  }

  const focusedText = (page: Page) => page.evaluate(() => document.activeElement?.textContent ?? null);
  const statuses = (page: Page) => page.getByRole("status").allTextContents();
  const clipboard = (page: Page) => page.evaluate(() => navigator.clipboard.readText());
  /** Records in the page each new set of the statuses with its time: a loaded machine may read a two-second status late. */
  const watchStatuses = (page: Page) =>
    page.evaluate(() => {
      const read = () => Array.from(document.querySelectorAll("[role=status]"), (s) => s.textContent ?? "");
      const seen = [{ texts: read(), at: performance.now() }];
      (window as { statusChanges?: typeof seen }).statusChanges = seen;
      new MutationObserver(() => {
        const texts = read();
        if (texts.join("|") !== seen[seen.length - 1]!.texts.join("|")) seen.push({ texts, at: performance.now() });
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  const statusChanges = (page: Page) =>
    page.evaluate(() => (window as { statusChanges?: { texts: string[]; at: number }[] }).statusChanges!);

  it("a manager the route does not know shows the choose screen without the alert, and choosing one adds a history entry", async () => {
    const { context, page } = await openInterface("/window-manager?manager=dwm");
    const heading = page.getByRole("heading", { name: "Set up your window manager yourself" });
    await heading.waitFor();
    expect(new URL(page.url()).search).toBe("");
    expect(await focusedText(page)).toBe("Set up your window manager yourself");
    expect(await page.getByRole("alert").count()).toBe(0);

    await page.getByRole("button", { name: "Set up for Hyprland" }).click();
    await page.getByRole("heading", { name: "Set up Hyprland yourself." }).waitFor();
    expect(new URL(page.url()).search).toBe("?manager=hyprland");
    expect(await focusedText(page)).toBe("Set up Hyprland yourself.");
    await page.goBack();
    await heading.waitFor();
    await context.close();
  });

  it("each copy puts its step's text on the clipboard; the status moves to the latest copy and clears after two seconds", async () => {
    const { context, page } = await openInterface("/window-manager?manager=hyprland");
    await page.getByRole("heading", { name: "Set up Hyprland yourself." }).waitFor();
    expect(await statuses(page)).toEqual(["", "", "", "", ""]);
    await watchStatuses(page);

    await page.getByRole("button", { name: "Copy step 2" }).click();
    await expect.poll(async () => (await statusChanges(page)).length).toBe(2);
    expect((await statusChanges(page))[1]!.texts).toEqual(["", "Copied", "", "", ""]);
    // The program's own class and application id, with nothing left to replace.
    expect(await clipboard(page)).toBe("windowrule = match:class ^(Tessaron|app\\.tessaron\\.desktop)$, float on, pin on");
    expect(await page.getByLabel("Instructions for step 2").textContent()).toBe(await clipboard(page));

    await page.getByRole("button", { name: "Copy step 5" }).click();
    await expect.poll(async () => (await statusChanges(page)).at(-1)!.texts).toEqual(["", "", "", "", ""]);
    expect(await clipboard(page)).toBe("hyprctl reload");
    // Never two statuses at once: step 2's moved to step 5, which stood two seconds.
    const changes = (await statusChanges(page)).slice(1);
    expect(changes.filter(({ texts }) => texts.filter((text) => text === "Copied").length > 1)).toEqual([]);
    const [fourth, cleared] = changes.slice(-2);
    expect([fourth!.texts, cleared!.texts]).toEqual([["", "", "", "", "Copied"], ["", "", "", "", ""]]);
    expect(cleared!.at - fourth!.at).toBeGreaterThanOrEqual(1_500);
    expect(await statuses(page)).toEqual(["", "", "", "", ""]);
    await context.close();
  });

  it("the back buttons and I've done this replace the guide's history entry", async () => {
    const { context, page } = await openInterface("/");
    await page.getByRole("heading", { name: "Clipboard history" }).waitFor({ state: "attached" });
    await page.goto(`${origin}/window-manager?manager=i3`);
    await page.getByRole("heading", { name: "Set up i3 yourself." }).waitFor();
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("heading", { name: "Set up your window manager yourself" }).waitFor();
    expect(new URL(page.url()).pathname + new URL(page.url()).search).toBe("/window-manager");
    // Back on the choose screen replaces it too: the browser's back goes to the history.
    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForFunction(() => location.pathname === "/settings");
    await page.goBack();
    await page.waitForFunction(() => location.pathname === "/");
    await context.close();
  });

  it.each(["light", "dark"] as const)("draws the choose screen, a guide and the hiding notice in the %s theme", async (theme) => {
    const { context, page } = await openInterface("/window-manager", theme);
    await page.getByRole("heading", { name: "Set up your window manager yourself" }).waitFor();
    await page.screenshot({ path: join(artefacts, `choose-${theme}.png`), fullPage: true });
    // Only the managers of this desktop are offered.
    expect(await page.getByRole("button", { name: /^Set up for / }).allTextContents()).toEqual([
      "Set up for i3",
      "Set up for sway",
      "Set up for Hyprland",
    ]);
    await page.getByRole("button", { name: "Set up for sway" }).click();
    await page.getByRole("heading", { name: "Set up sway yourself." }).waitFor();
    // The name the host reports is the class, its identifier the application id.
    expect(await page.getByLabel("Instructions for step 1").textContent()).toBe(
      'for_window [class="^Tessaron$"] floating enable, sticky enable\nfor_window [app_id="^app\\.tessaron\\.desktop$"] floating enable, sticky enable\nbindsym $mod+Shift+v exec tessaron',
    );
    await page.getByRole("button", { name: "Copy step 1" }).click();
    await page.getByText("Copied").waitFor();
    await page.screenshot({ path: join(artefacts, `sway-${theme}.png`), fullPage: true });

    await page.goto(`${origin}/hiding`);
    await page.getByRole("heading", { name: "Tessaron is running! 🥳" }).waitFor();
    // The emoji is drawn from the interface's own face, not left to the system's fonts.
    await page.evaluate(() => document.fonts.ready);
    expect(
      await page.evaluate(() => [...document.fonts].filter((face) => face.family.includes("Tessaron Emoji")).map((face) => face.status)),
    ).toEqual(["loaded"]);
    // Drawn, not only laid out: a face the web view cannot paint (colour glyphs
    // in SVG) loads as well but leaves the glyph's box empty.
    const inked = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 48;
      const context = canvas.getContext("2d")!;
      context.font = '40px "Tessaron Emoji"';
      context.textBaseline = "top";
      context.fillText("🥳", 2, 2);
      const { data } = context.getImageData(0, 0, 48, 48);
      let count = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i]! > 0) count += 1;
      return count;
    });
    expect(inked).toBeGreaterThan(100);
    await page.screenshot({ path: join(artefacts, `hiding-${theme}.png`), fullPage: true });
    await page.waitForFunction(() => location.pathname === "/");
    await context.close();
  });

  describe("over the desktop host's ports", () => {
    let context: BrowserContext;
    beforeAll(async () => {
      context = await browser.newContext({ viewport: { width: 360, height: 520 } });
    });
    afterAll(async () => {
      await context?.close();
    });

    async function openGuides(options: GuidesPageOptions, stored: Record<string, string> = {}): Promise<Page> {
      const page = await context.newPage();
      await page.goto(new URL("guides/index.html", harness).href);
      await page.waitForFunction(() => document.body.dataset.ready === "true");
      await page.evaluate(
        ({ stored, options }) => {
          localStorage.clear();
          for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
          window.guidesPage!.open(options);
        },
        { stored, options },
      );
      return page;
    }

    it.each([
      ["a shortcut is stored", { shortcut: SHORTCUT }, true],
      ["no shortcut is stored", {}, false],
      ["the stored shortcut is null", { shortcut: "null" }, false],
    ])("the hiding notice goes to the history after two seconds, hiding the window only when a shortcut is stored: %s", async (_, stored, hides) => {
      const page = await openGuides({ page: "hiding" }, stored);
      await page.getByRole("heading", { name: "Tessaron is running! 🥳" }).waitFor();
      await page.waitForFunction(() => window.guidesPage!.navigations().length > 0, null, { timeout: 5_000 });
      await page.waitForTimeout(200);
      const navigations = await page.evaluate(() => window.guidesPage!.navigations());
      expect(navigations.map(({ to, replace }) => ({ to, replace }))).toEqual([{ to: "/", replace: false }]);
      expect(navigations[0]!.at).toBeGreaterThanOrEqual(2_000);
      const commands = await page.evaluate(() => window.guidesPage!.commands().map(({ cmd }) => cmd));
      expect(commands).toEqual(hides ? ["hide_window"] : []);
      await page.close();
    });

    it.each<[string, GuidesPageOptions, string | null]>([
      ["i3 with the shell's name", { page: "window-manager", manager: "i3", identifier: "app.tessaron.desktop", name: "Tessaron" }, "Set up i3 yourself."],
      ["i3 with a name starting with a dot", { page: "window-manager", manager: "i3", identifier: "app.tessaron.desktop", name: ".tessaron" }, null],
      ["sway when the shell refuses the name", { page: "window-manager", manager: "sway", identifier: "app.tessaron.desktop" }, null],
      ["Hyprland when the shell refuses both", { page: "window-manager", manager: "hyprland" }, null],
    ])("%s", async (_, options, guide) => {
      const page = await openGuides(options);
      await page.getByRole("heading", { level: 1 }).waitFor();
      if (guide) await page.getByRole("heading", { name: guide }).waitFor();
      else await page.getByRole("alert").getByText("Tessaron couldn't write the steps for this window manager from its app details.").waitFor();
      const commands = await page.evaluate(() => window.guidesPage!.commands().map(({ cmd }) => cmd));
      expect(commands.sort()).toEqual(["plugin:app|identifier", "plugin:app|name", "plugin:window|set_always_on_top", "plugin:window|show"]);
      await page.close();
    });
  });
});
