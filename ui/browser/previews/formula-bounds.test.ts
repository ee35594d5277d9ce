// Costly previews in chromium with the real renderers: math items of
// fractions nested 5, 20, 40 and 1,000 deep each come to rest at once, the
// ordinary one typeset and the deeper ones shown as their source, while the
// page goes on answering key presses; a markdown item of 20,000 links is
// drawn as plain text, too large for markdown, and its row in the history
// list draws its start as markdown. The longest main-thread block is printed;
// the benchmark holds the figures.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { answerTime, openMeteredPage } from "../block-meter";
import { launchChromium } from "../harness";
import { FRACTION_DEPTHS, manyLinks, nestedFractions } from "../../test/heavy-texts.mjs";
import { FINAL_VIEW } from "./fixtures";

const url = inject("harnessUrl");
// A page that does not answer a key press within this long is frozen.
const ANSWER_LIMIT = 10_000;

describe.skipIf(!inject("chromium"))("costly previews within bounds in chromium", () => {
  let browser: Browser;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });

  /** A page of its own for each test. */
  async function load(path: string, ready: string) {
    page = await openMeteredPage(browser, page, `${url}${path}`, ready, errors);
  }

  /** Draws a benchmark item on the preview page, answering key presses meanwhile; answers its view once at rest. */
  async function draw(kind: string) {
    await load("previews/index.html", "window.previewPage !== undefined");
    await page.evaluate(() => window.blockMeter!.start());
    const drawn = page.evaluate((which) => window.previewPage!.timeRender(which as never), kind);
    const answers = [await answerTime(page, ANSWER_LIMIT)];
    await drawn;
    answers.push(await answerTime(page, ANSWER_LIMIT));
    const figures = await page.evaluate(() => window.blockMeter!.stop());
    console.log(`${kind}: longest main-thread block ${Math.round(figures.longest)} ms; key presses answered in ${answers.join(", ")} ms`);
    return page.locator(`section[data-fixture="bench-${kind}"]`).locator(FINAL_VIEW);
  }

  it.each(FRACTION_DEPTHS)("a math item of fractions %i deep comes to rest at once, typeset only when ordinary", async (depth) => {
    const view = await draw(`math-${depth}`);
    if (depth === 5) {
      expect(await view.evaluate((element) => element.matches("div.preview-math") && element.querySelector(".katex-display") !== null)).toBe(true);
    } else {
      expect(await view.evaluate((element) => element.matches("code.preview-math--source[data-unrendered]"))).toBe(true);
      expect(await view.textContent()).toBe(nestedFractions(depth));
    }
    expect(errors).toEqual([]);
  });

  it("a markdown item of 20,000 links is drawn whole as plain text, too large for markdown", async () => {
    const view = await draw("links");
    expect(await view.getAttribute("data-unrendered")).toBe("");
    expect(await view.textContent()).toBe(manyLinks(20_000));
    expect(errors).toEqual([]);
  });

  it("the row of the 20,000 links draws its start as markdown while the history list answers", async () => {
    await load("history/index.html", "document.body.dataset.ready === 'true'");
    const items = [
      { text: manyLinks(20_000), contentType: "text" as const, subType: "markdown" },
      ...Array.from({ length: 20 }, (_, i) => ({ text: `item ${20 - i}`, contentType: "text" as const, subType: null })),
    ];
    await page.evaluate(() => window.blockMeter!.start());
    await page.evaluate((setup) => window.historyPage!.open(setup), { items });
    const row = page.getByRole("feed", { name: "Item history" }).getByRole("article").first();
    const links = row.locator(".preview-clamp[data-continues] .preview-markdown:not([aria-busy]) a");
    await expect.poll(() => links.count(), { timeout: 30_000 }).toBeGreaterThan(0);
    const answer = await answerTime(page, ANSWER_LIMIT);
    const figures = await page.evaluate(() => window.blockMeter!.stop());
    console.log(`history list with the 20,000 links: longest main-thread block ${Math.round(figures.longest)} ms; a key press answered in ${answer} ms`);
    expect(await links.first().getAttribute("href")).toBe("https://e.co");
    expect(await links.count()).toBeLessThan(200);
    expect(errors).toEqual([]);
  });
});
