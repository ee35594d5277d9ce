// Markdown previews in chromium with the real markdown worker: texts whose
// parse grows far faster than their size are drawn (as plain text, or as the
// little markdown they make) while the page goes on answering key presses,
// whole in the preview alone, and their start in the rows of the history list
// scrolling past them; the
// worker's road draws ordinary markdown exactly as the main thread's view, and
// a long plain text drawn in pieces looks as it does drawn whole.
// The longest main-thread block is printed; the benchmark holds the figures.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { MAIN_THREAD_LENGTH } from "../../src/history/render/bounded-markdown";
import { answerTime, openMeteredPage } from "../block-meter";
import { launchChromium } from "../harness";
import { FINAL_VIEW, HOSTILE_MARKDOWN, largeMarkdown, MARKDOWN, RAW_HTML, type HostileMarkdown } from "./fixtures";

const url = inject("harnessUrl");
// A page that does not answer a key press within this long is frozen.
const ANSWER_LIMIT = 10_000;
const HOSTILE = Object.keys(HOSTILE_MARKDOWN) as HostileMarkdown[];

describe.skipIf(!inject("chromium"))("markdown within bounds in chromium", () => {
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

  /** Key presses answered one after another for a while, each within the limit or the test fails. */
  async function keepAnswering(presses: number, pause: number): Promise<number[]> {
    const times: number[] = [];
    for (let press = 0; press < presses; press++) {
      times.push(await answerTime(page, ANSWER_LIMIT));
      await page.waitForTimeout(pause);
    }
    return times;
  }

  it.each(HOSTILE)("the %s text is drawn while the preview page answers", async (name) => {
    // A fresh page: the renderers load on first use, and no verdict is kept.
    await load("previews/index.html", "window.previewPage !== undefined");
    await page.evaluate(() => window.blockMeter!.start());
    await page.evaluate((hostile) => window.previewPage!.showHostile(hostile), name);
    const answers = await keepAnswering(8, 250);
    const view = page.locator(`section[data-fixture="hostile-${name}"]`).locator(FINAL_VIEW);
    await view.waitFor({ state: "attached", timeout: 30_000 });
    const figures = await page.evaluate(() => window.blockMeter!.stop());
    console.log(
      `preview of ${name}: drawn as ${(await view.getAttribute("data-unrendered")) === null ? "markdown" : "plain text"}; ` +
        `longest main-thread block ${Math.round(figures.longest)} ms; key presses answered in ${answers.join(", ")} ms`,
    );
    expect(await view.textContent()).toBe(HOSTILE_MARKDOWN[name]);
    expect(errors).toEqual([]);
  });

  it("the history list scrolls past the hostile texts while it answers, and shows each", async () => {
    await load("history/index.html", "document.body.dataset.ready === 'true'");
    const items = Array.from({ length: 40 }, (_, i) => ({ text: `item ${40 - i}` as string, contentType: "text" as const, subType: null as string | null }));
    HOSTILE.forEach((name, index) => items.splice(6 + index * 8, 0, { text: HOSTILE_MARKDOWN[name], contentType: "text", subType: "markdown" }));
    await page.evaluate(() => window.blockMeter!.start());
    await page.evaluate((setup) => window.historyPage!.open(setup), { items });
    const feed = page.getByRole("feed", { name: "Item history" });
    await feed.getByRole("article").first().waitFor();

    // Down to the end and back, a step at a time, answering between steps;
    // the second pass meets the verdicts kept from the first.
    const answers: number[] = [];
    const shown = new Set<string>();
    const hostileRow = (name: HostileMarkdown) => feed.getByRole("article", { name: `${HOSTILE_MARKDOWN[name].slice(0, 60)}…` });
    // A row draws the start of its text, marked as going on.
    const drawnStart = (name: HostileMarkdown) => hostileRow(name).locator(`.preview-clamp[data-continues] :is(${FINAL_VIEW})`);
    for (const direction of [1, -1]) {
      for (let step = 0; step < 100; step++) {
        const moved = await feed.evaluate((list, by) => {
          const before = list.scrollTop;
          list.scrollBy({ top: by });
          return list.scrollTop !== before;
        }, direction * 500);
        answers.push(await answerTime(page, ANSWER_LIMIT));
        for (const name of HOSTILE) if ((await drawnStart(name).count()) > 0) shown.add(name);
        if (!moved && step > 0) break;
        await page.waitForTimeout(100);
      }
    }
    // A verdict still on its way when the list came back up arrives in its row.
    for (const name of HOSTILE.filter((unseen) => !shown.has(unseen))) {
      await feed.evaluate((list) => list.scrollTo({ top: 0 }));
      for (let step = 0; step < 100 && (await hostileRow(name).count()) === 0; step++) {
        await feed.evaluate((list) => list.scrollBy({ top: 200 }));
        answers.push(await answerTime(page, ANSWER_LIMIT));
      }
      await hostileRow(name).scrollIntoViewIfNeeded();
      await expect.poll(() => drawnStart(name).count(), { timeout: 30_000 }).toBeGreaterThan(0);
      shown.add(name);
    }
    const figures = await page.evaluate(() => window.blockMeter!.stop());
    console.log(
      `history list scrolled past ${HOSTILE.join(", ")}: longest main-thread block ${Math.round(figures.longest)} ms; ` +
        `slowest of ${answers.length} key presses answered in ${Math.max(...answers)} ms`,
    );
    expect([...shown].sort()).toEqual([...HOSTILE].sort());
    expect(errors).toEqual([]);
  });

  it.each([
    ["the preview fixture's markdown", MARKDOWN],
    ["20 KB of sections, drawn in several slices", largeMarkdown(20 * 1024)],
    ["raw HTML in paragraphs", `${RAW_HTML}\n\n${RAW_HTML.replaceAll("> ", ">\n\n")}`],
    [
      "links, images and footnotes",
      "[bad](javascript:alert(1)) [mail](mailto:a@b.example) <https://example.com/x> www.example.org\n\n" +
        "![remote](https://tracker.example/p.png) ![local](images/a.png) ![inline](data:image/png;base64,iVBORw0KGgo=)\n\n" +
        "Footnotes[^a] twice[^b].\n\n[^a]: One.\n[^b]: Two with `code`.\n\n" +
        "> quoted *text* with $x^2$ and $$\\frac{1}{$$\n>\n> - [x] done\n> - [ ] open\n\n```math\nc = d\n```\n",
    ],
  ])("the worker's road draws %s as the main thread's view does", async (_name, text) => {
    expect(text.length).toBeGreaterThan(MAIN_THREAD_LENGTH);
    await load("previews/index.html", "window.previewPage !== undefined");
    const roads = await page.evaluate((markdown) => window.previewPage!.bothRoads(markdown), text);
    expect(roads.bounded).toBe(roads.mainThread);
    expect(roads.bounded).toContain("preview-markdown");
    expect(errors).toEqual([]);
  });

  it.each([
    ["a log of short lines", "a line of a long copied log, with its time 12:00:00\n".repeat(4_000)],
    ["paragraphs with blank lines between", "A paragraph of prose that wraps in the panel, more than once at this width.\n\n".repeat(1_500)],
  ])("a long plain text, %s, cut at its line breaks, keeps its text and height", async (_name, text) => {
    await load("previews/index.html", "window.previewPage !== undefined");
    const [pieced, whole] = await page.evaluate((plain) => window.previewPage!.plainAndWhole(plain), text);
    expect(pieced!.text).toBe(text);
    expect(pieced!.height).toBe(whole!.height);
  });
});
