// The derivation links and the source view in chromium, on the history page
// over the fake items service with pages of 50: a translation right above
// its source draws one path in the first lane with a dot at each card; an
// enclosed link takes the next lane and the rows it passes move right; a
// source not loaded yet runs to the list's edge, and once the last page
// came without it, a stub; a deleted source reads "Source deleted"; the
// source view follows a source's source, goes Back, says when a source is
// gone, opens on the item the shared state asks for, and hands focus back
// to the row on closing. Screenshots in both themes are kept.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Item } from "../../src/host/item-records";
import { launchChromium, openReadyPage } from "../harness";
import { showTheme } from "../colours";
import type { HistoryPageSetup } from "./page";
import { artefactFolder } from "../../test/artefacts";

const url = inject("harnessUrl");
const artefacts = artefactFolder("derivation");

const text = (id: string, body: string): Partial<Item> => ({ id, text: body, contentType: "text" });
const derived = (id: string, body: string, kind: string, sourceItemId: string | null, more: Partial<Item> = {}): Partial<Item> => ({
  ...text(id, body),
  derivationKind: kind as Item["derivationKind"],
  sourceItemId,
  ...more,
});

describe.skipIf(!inject("chromium"))("derivation links and the source view in chromium", () => {
  let browser: Browser;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    browser = await launchChromium();
    page = await openReadyPage(browser, `${url}history/index.html`, { width: 360, height: 520 }, errors);
  });
  afterAll(async () => {
    await browser?.close();
  });

  async function open(setup: HistoryPageSetup, theme: "light" | "dark" = "light") {
    errors.length = 0;
    await page.emulateMedia({ colorScheme: theme });
    await page.evaluate((s) => window.historyPage!.open(s), setup);
    await showTheme(page, theme);
    await page.locator("article.item-row").first().waitFor();
  }
  const feed = () => page.getByRole("feed", { name: "Item history" });
  const row = (id: string) => page.locator(`article.item-row[data-item-id="${id}"]`);
  const link = (id: string) => page.locator(`svg.derivation-links g[data-link="${id}"]`);
  const inset = (id: string) => page.locator(`.history-cell[data-item-id="${id}"]`).evaluate((cell) => getComputedStyle(cell).paddingLeft);
  const dialog = () => page.locator("dialog#source-view-dialog");

  it("draws a translation right above its source as one path in the first lane with two dots", async () => {
    await open({ items: [derived("t1", "Bonjour tout le monde", "translated_text", "s1", { targetLanguage: "fr" }), text("s1", "Hello everyone")] });
    await expect.poll(() => page.locator("svg.derivation-links g[data-link]").count()).toBe(1);
    await expect.poll(() => link("t1").getAttribute("data-ends")).toBe("card-card");
    expect(await link("t1").getAttribute("data-lane")).toBe("0");
    expect(await link("t1").locator("circle").count()).toBe(2);
    // The vertical run lies at 8 px from the list's left edge.
    expect(await link("t1").locator("path").getAttribute("d")).toMatch(/ Q8 [\d.]+ 8 [\d.]+ V[\d.]+ Q8 /);
    expect(await inset("t1")).toBe("22px");
    // The dots sit on the cards' left edges at their middles.
    const [top, bottom] = await Promise.all(["t1", "s1"].map((id) => row(id).boundingBox()));
    const frame = (await feed().boundingBox())!;
    const dots = await link("t1").locator("circle").evaluateAll((all) => all.map((c) => [Number(c.getAttribute("cx")), Number(c.getAttribute("cy"))]));
    expect(dots).toEqual([
      [Math.round((top!.x - frame.x) * 100) / 100, expect.closeTo(top!.y - frame.y + top!.height / 2, 1)],
      [Math.round((bottom!.x - frame.x) * 100) / 100, expect.closeTo(bottom!.y - frame.y + bottom!.height / 2, 1)],
    ]);
    // The provenance names the kind and the target language, and its button the source.
    await expect.poll(() => row("t1").locator(".provenance").innerText()).toMatch(/Translated\s*🇫🇷 fr\s*Source/);
    expect(await row("t1").getByRole("button", { name: /^Source of translated item, / }).count()).toBe(1);
    expect(errors).toEqual([]);
  });

  it("puts an enclosed link on the next lane and moves the rows it passes further right", async () => {
    await open({ items: [derived("a", "outer result", "rephrased", "d"), derived("b", "inner result", "rephrased", "c"), text("c", "inner source"), text("d", "outer source")] });
    await expect.poll(() => page.locator("svg.derivation-links g[data-link]").count()).toBe(2);
    expect(await link("a").getAttribute("data-lane")).toBe("0");
    expect(await link("b").getAttribute("data-lane")).toBe("1");
    expect(await link("b").locator("path").getAttribute("d")).toMatch(/ Q16 [\d.]+ 16 /);
    expect(await Promise.all(["a", "b", "c", "d"].map(inset))).toEqual(["22px", "30px", "30px", "22px"]);
    // Whatever is drawn stays out of the pointer's way: a click on a card under a line picks it.
    expect(await page.locator("svg.derivation-links").evaluate((svg) => getComputedStyle(svg).pointerEvents)).toBe("none");
  });

  it("runs a link to a source not loaded yet to the list's edge, and draws a stub once the last page came without it", async () => {
    const items = [derived("lost", "a translation of something older", "translated_text", "nowhere"), ...Array.from({ length: 59 }, (_, i) => text(`n${i}`, `item ${i}`))];
    await open({ items });
    await expect.poll(() => link("lost").getAttribute("data-ends")).toBe("card-edge");
    const bottom = await link("lost").locator("path").evaluate((path) => Number(/V([\d.]+)$/.exec(path.getAttribute("d")!)![1]));
    const height = await feed().evaluate((el) => el.clientHeight);
    expect(bottom).toBeGreaterThanOrEqual(height);
    await page.screenshot({ path: join(artefacts, "open-link-light.png") });
    // Load every page.
    for (let i = 0; i < 40 && (await page.locator('article.item-row[aria-setsize="-1"]').count()) > 0; i++) {
      await feed().evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      await page.waitForTimeout(150);
    }
    await feed().evaluate((el) => el.scrollTo({ top: 0 }));
    await expect.poll(() => page.locator('svg.derivation-links g[data-stub="lost"][data-missing-source]').count()).toBe(1);
    expect(await link("lost").count()).toBe(0);
    // The view says so when the source is asked for.
    await row("lost").getByRole("button", { name: /^Source of translated item/ }).click();
    await expect.poll(() => dialog().innerText()).toContain("Source no longer available");
    await page.keyboard.press("Escape");
  });

  it("redraws a long link's ends as the list scrolls its rows in and out", async () => {
    const items = [derived("top", "rephrased from far below", "rephrased", "src"), ...Array.from({ length: 29 }, (_, i) => text(`m${i}`, `item ${i}`)), text("src", "the source")];
    await open({ items });
    await expect.poll(() => link("top").getAttribute("data-ends")).toBe("card-edge");
    // To the end as a user gets there: the list learns its rows' heights as they come in, so one
    // jump to the height it knew may stop short of the end; the jump is repeated until the end is in.
    await expect
      .poll(async () => {
        await feed().evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
        return link("top").getAttribute("data-ends");
      })
      .toBe("edge-card");
    // The dot follows the source's card wherever the list settles it.
    const offset = () =>
      page.evaluate(() => {
        const scroller = document.querySelector<HTMLElement>('[role="feed"]')!;
        const card = scroller.querySelector<HTMLElement>('article.item-row[data-item-id="src"]')!.getBoundingClientRect();
        const dot = Number(scroller.querySelector('g[data-link="top"] circle')!.getAttribute("cy"));
        return Math.abs(dot - (card.top - scroller.getBoundingClientRect().top + scroller.scrollTop + card.height / 2));
      });
    await expect.poll(offset).toBeLessThan(0.5);
  });

  it("reads \"Source deleted\" without a Source button where the source was deleted", async () => {
    await open({ items: [derived("orphan", "the text from an image", "ocr_extracted", null), text("x", "other")] });
    await expect.poll(() => row("orphan").locator(".provenance").innerText()).toMatch(/Text from image\s*Source deleted/);
    expect(await row("orphan").getByRole("button", { name: /^Source/ }).count()).toBe(0);
    expect(await page.locator("svg.derivation-links").count()).toBe(0);
  });

  it("follows a source's source, goes Back, and hands focus back to the row on closing", async () => {
    await open({
      items: [derived("t", "Hallo Welt", "translated_text", "r", { targetLanguage: "de" }), derived("r", "Hello, world!", "rephrased", "s"), text("s", "hello world")],
    });
    const source = row("t").getByRole("button", { name: /^Source of translated item/ });
    await source.focus();
    await page.keyboard.press("Enter");
    // Enter on the button opens the view and does not pick the row.
    expect(await page.evaluate(() => window.historyPage!.pastes())).toEqual([]);
    const title = dialog().getByRole("heading");
    await expect.poll(() => title.innerText()).toMatch(/^Source item · /);
    expect(await title.evaluate((h) => h === document.activeElement)).toBe(true);
    const surface = dialog().getByRole("region", { name: "rephrased item" });
    await expect.poll(() => surface.innerText()).toContain("Hello, world!");
    expect(await dialog().getByRole("button", { name: "Back to previous source" }).count()).toBe(0);
    await page.screenshot({ path: join(artefacts, "source-view-light.png") });

    await surface.getByRole("button", { name: /^Source of rephrased item/ }).click();
    await expect.poll(() => dialog().locator(".source-view-body").innerText()).toContain("hello world");
    // No item region is left in the dialog (the toast area's is not one).
    expect(await dialog().getByRole("region", { name: /^(?!Notifications)/ }).count()).toBe(0);
    await dialog().getByRole("button", { name: "Back to previous source" }).click();
    await expect.poll(() => dialog().locator(".source-view-body").innerText()).toContain("Hello, world!");
    expect(await dialog().getByRole("button", { name: "Back to previous source" }).count()).toBe(0);

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog().evaluate((d) => (d as HTMLDialogElement).open)).toBe(false);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-item-id") ?? null)).toBe("t");
    expect(errors).toEqual([]);
  });

  it("opens on the item the shared state asks for", async () => {
    await open({ items: [text("first", "the first"), text("asked", "the one asked for")] });
    await page.evaluate(() => window.historyPage!.showInSourceView("asked"));
    await expect.poll(() => dialog().locator(".source-view-body").innerText()).toContain("the one asked for");
    expect(await page.evaluate(() => window.historyPage!.dialogs().sourceViewItemId)).toBeNull();
    await dialog().getByRole("button", { name: "Close dialog" }).click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("role") ?? null)).toBe("feed");
  });

  it.each(["light", "dark"] as const)("looks right in the %s theme", async (theme) => {
    await open(
      {
        items: [
          derived("t", "Bonjour", "translated_text", "s", { targetLanguage: "fr" }),
          derived("o", "Text read from a picture", "ocr_extracted", "img"),
          derived("d", "A description of the picture", "image_description", "img"),
          text("s", "Hello"),
          text("img", "a picture"),
          derived("gone", "Rephrased long ago", "rephrased", null),
          derived("far", "Rephrased from far away", "rephrased", "zz"),
        ],
      },
      theme,
    );
    await expect.poll(() => page.locator("svg.derivation-links g[data-link]").count()).toBe(3);
    await page.waitForTimeout(200);
    await page.screenshot({ path: join(artefacts, `links-${theme}.png`) });
    await feed().evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await expect.poll(() => page.locator('svg.derivation-links g[data-stub="far"]').count()).toBe(1);
    await page.screenshot({ path: join(artefacts, `stub-${theme}.png`) });
    await feed().evaluate((el) => el.scrollTo({ top: 0 }));
    await row("t").getByRole("button", { name: /^Source of/ }).click();
    await expect.poll(() => dialog().locator(".source-view-body").innerText()).toContain("Hello");
    await page.screenshot({ path: join(artefacts, `source-view-${theme}.png`) });
    await page.keyboard.press("Escape");
  });
});
