// Item previews in chromium on the fake host: every view drawn from its
// fixture item and kept as a screenshot, captured HTML whose own colours stay
// legible on a sheet of the light and of the dark theme, chromium's own
// copies drawn whole in a row, and copied texts carrying raw HTML
// that render no element and run nothing in any view.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { showTheme, textContrast } from "../colours";
import { collectErrors, launchChromium } from "../harness";
import { FIXTURES, RAW_HTML_FIXTURES } from "./fixtures";
import { artefactFolder } from "../../test/artefacts";

const url = inject("harnessUrl");
const artefacts = artefactFolder("previews");

describe.skipIf(!inject("chromium"))("item previews in chromium", () => {
  let browser: Browser;
  let page: Page;
  // What the page did since the last fixture was opened.
  const seen = { errors: [] as string[], requests: [] as string[], dialogs: [] as string[] };

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    browser = await launchChromium();
    page = await browser.newPage({ viewport: { width: 480, height: 900 } });
    collectErrors(page, seen.errors);
    page.on("request", (request) => seen.requests.push(request.url()));
    page.on("dialog", (dialog) => {
      seen.dialogs.push(dialog.message());
      void dialog.dismiss();
    });
  });
  afterAll(async () => {
    await browser?.close();
  });

  /** A fresh preview page: nothing left of an earlier fixture, not even in the window. */
  async function reload() {
    await page.emulateMedia({ colorScheme: "light" });
    await page.goto(`${url}previews/index.html`);
    await page.waitForFunction(() => window.previewPage !== undefined);
    seen.errors.length = seen.requests.length = seen.dialogs.length = 0;
  }

  async function show(name: string, ready: string) {
    await page.evaluate((fixture) => window.previewPage!.show(fixture), name);
    const section = page.locator(`section[data-fixture="${name}"]`);
    await section.locator(ready).first().waitFor({ state: "attached" });
    // Fonts (KaTeX's among them) are in before the picture is taken.
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    return section;
  }

  it.each(Object.entries(FIXTURES))("draws %s", async (name, fixture) => {
    await reload();
    const section = await show(name, fixture.ready);
    await section.screenshot({ path: join(artefacts, `${name}.png`) });
    expect(seen.errors).toEqual([]);
  });

  it("draws each view as its fixture asks", async () => {
    await reload();
    const text = async (name: string, selector: string) => {
      await show(name, FIXTURES[name]!.ready);
      return page.locator(`section[data-fixture="${name}"] ${selector}`).allTextContents();
    };
    expect(await text("files", ".preview-files-summary")).toEqual(["11 files · 1.2 GB"]);
    expect(await text("files", ".preview-file")).toHaveLength(8);
    expect(await text("files", ".preview-files-more")).toEqual(["+3 more"]);
    expect(await text("rich-html", ".preview-status")).toEqual(["Original formats preserved"]);
    expect(await text("rich-html", ".preview-html-missing")).toEqual(["Image preview unavailable"]);
    expect(await text("rich-table", ".preview-status")).toEqual(["Some formats unavailable"]);
    expect(await text("rich-table", ".preview-caption")).toEqual(["Source: Microsoft Excel selection"]);
    expect(await text("rich-scene", ".preview-scene-counts")).toEqual(["rectangle: 2 · text: 1 · arrow: 1"]);
    expect(await text("rich-fallback", ".preview-format-types li")).toEqual(["com.figma.clipboard", "public.rtf", "com.apple.custom"]);

    // The styles the sanitiser kept, as chromium draws them.
    await show("rich-html", FIXTURES["rich-html"]!.ready);
    const html = page.locator('section[data-fixture="rich-html"] .preview-html');
    expect(await html.locator("h2").evaluate((h) => getComputedStyle(h).color)).toBe("rgb(31, 111, 235)");
    expect(await html.locator("h2").getAttribute("style")).toBe("color: #1f6feb");
    expect(await html.locator("p").first().getAttribute("style")).toBe("font-weight: bold");
    expect(
      await html.locator("a").evaluateAll((links) => links.map((a) => [a.getAttribute("href"), a.getAttribute("rel"), a.getAttribute("target")])),
    ).toEqual([
      ["https://example.com/report", "noreferrer", null],
      [null, "noreferrer", null],
    ]);
    // A click on a link inside captured HTML does not navigate the page.
    const before = page.url();
    await html.locator("a").first().click();
    await page.evaluate(() => new Promise((done) => setTimeout(done, 100)));
    expect(page.url()).toBe(before);
    expect(seen.requests.filter((address) => address.startsWith("https://example.com"))).toEqual([]);
    // The image the HTML did not show follows it.
    expect(await page.locator('section[data-fixture="rich-html"] .preview-images img').count()).toBe(1);
    expect(seen.errors).toEqual([]);
  });

  it.each(["light", "dark"] as const)("captured HTML keeps its own colours legible on a sheet of the %s theme", async (theme) => {
    await reload();
    await showTheme(page, theme);
    const section = await show("rich-html-page-colours", FIXTURES["rich-html-page-colours"]!.ready);
    await section.screenshot({ path: join(artefacts, `rich-html-page-colours-${theme}.png`) });
    const html = section.locator(".preview-html");
    // The page's black ink as it set it on the light sheet, turned light on the dark one.
    const ink = await html.locator("p").first().evaluate((p) => getComputedStyle(p).color);
    expect(ink).toBe(theme === "light" ? "rgb(0, 0, 0)" : "rgb(255, 255, 255)");
    for (const paragraph of await html.locator("p").all()) expect(await textContrast(paragraph)).toBeGreaterThanOrEqual(4.5);
    // The sheet suits the theme: no white block on the dark panel.
    const sheet = await html.evaluate((element) => getComputedStyle(element).backgroundColor);
    expect(sheet).toBe(theme === "light" ? "rgb(255, 255, 255)" : "rgb(32, 33, 39)");
    // A coloured ground of the page's own stays coloured, with its text legible on it.
    const ground = await html.locator("p").nth(2).evaluate((p) => getComputedStyle(p).backgroundColor);
    const [r, g, b] = ground.match(/\d+/g)!.map(Number);
    expect(b!).toBeGreaterThan(r! + 40);
    expect(g!).toBeGreaterThan(r!);
    expect(seen.errors).toEqual([]);
  });

  it.each(["light", "dark"] as const)("chromium's copies draw whole and legible in a row, in the %s theme", async (theme) => {
    await reload();
    await showTheme(page, theme);
    // A heading with a table below: the heading near the row's text size,
    // the table's head inside the row's lines and its rows going on below.
    const section = await show("chromium-heading-table", FIXTURES["chromium-heading-table"]!.ready);
    await section.screenshot({ path: join(artefacts, `chromium-heading-table-${theme}.png`) });
    const clamp = (await section.locator(".preview-clamp").boundingBox())!;
    const heading = section.locator(".preview-html h1");
    const body = await section.locator(".item-preview").evaluate((element) => parseFloat(getComputedStyle(element).fontSize));
    expect(await heading.evaluate((h) => parseFloat(getComputedStyle(h).fontSize))).toBeLessThanOrEqual(body * 1.1 + 0.5);
    const head = (await section.locator(".preview-html thead tr").boundingBox())!;
    expect(head.y + head.height).toBeLessThanOrEqual(clamp.y + clamp.height);
    expect((await section.locator(".preview-html tbody tr").first().boundingBox())!.y).toBeLessThan(clamp.y + clamp.height);
    expect(await section.locator(".preview-clamp").getAttribute("data-continues")).toBe("true");
    for (const text of [heading, section.locator(".preview-html td").first()]) expect(await textContrast(text)).toBeGreaterThanOrEqual(4.5);

    // "Copy image": the page's image tag names a web address the preview
    // never loads; the picture comes as the copy's own image, alone.
    const image = await show("chromium-copy-image", FIXTURES["chromium-copy-image"]!.ready);
    await image.screenshot({ path: join(artefacts, `chromium-copy-image-${theme}.png`) });
    expect(await image.locator("img").evaluateAll((images) => images.map((i) => [i.className, (i as HTMLImageElement).naturalWidth > 0]))).toEqual([
      ["preview-image", true],
    ]);
    expect(await image.locator(".preview-html").count()).toBe(0);
    expect(await image.textContent()).not.toContain("A red test card");
    expect(seen.errors).toEqual([]);
  });

  it.each(Object.entries(RAW_HTML_FIXTURES))("%s: raw HTML renders no element and runs nothing", async (name, fixture) => {
    await reload();
    const section = await show(name, fixture.ready);
    // Hovering and clicking where the handlers' elements would be runs nothing either.
    await section.hover();
    await section.click({ position: { x: 5, y: 5 } });
    await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
    await section.screenshot({ path: join(artefacts, `${name}.png`) });
    // Captured HTML keeps an image element, without its address or handler;
    // only the item's own preview images have one.
    const elements = name.startsWith("raw-rich") ? 'img[src]:not([src^="blob:"])' : "img";
    expect(await section.locator(`${elements}, script, svg, iframe, object, embed, [onerror], [onload], [onmouseover]`).count()).toBe(0);
    expect(await section.locator('a[href^="javascript"]').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __ran?: unknown }).__ran)).toBeUndefined();
    expect(seen.requests.filter((address) => address.includes("x-onerror-probe"))).toEqual([]);
    expect(seen.dialogs).toEqual([]);
    expect(seen.errors).toEqual([]);
    // The copied text is still there to read.
    expect(await section.textContent()).toContain("Copied markup");
  });
});
