// Long items in the history list in chromium, in a panel of 360 by 520: a
// 50 KB text, 15 lines of markdown, 10 lines of code and a long captured
// page each keep their preview to three lines, with a fade that says they go
// on, and the text and the page draw only their start; a text of two lines
// shows whole without the fade; the editor holds the whole text. Captured HTML with the page's own
// black text stays legible in the light and the dark theme. Screenshots of
// both themes are kept as artefacts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { PREVIEW_LINES } from "../../src/history/render/clamp";
import type { Item, RichClipboardContent } from "../../src/host/item-records";
import { showTheme, textContrast } from "../colours";
import { launchChromium, openReadyPage } from "../harness";
import { artefactFolder } from "../../test/artefacts";

const url = inject("harnessUrl");
const artefacts = artefactFolder("history");

const LONG_TEXT = Array.from({ length: 1_200 }, (_, i) => `Line ${i + 1} of a long copied log, with its time 12:00:00`).join("\n");
const MARKDOWN = [
  "# Meeting notes",
  "",
  "The plan for the *next* release, in short:",
  "",
  ...Array.from({ length: 8 }, (_, i) => `- point ${i + 1} with a [link](https://example.com/${i})`),
  "",
  "> A quote to finish with.",
  "",
  "Thanks, all.",
].join("\n");
const CODE = Array.from({ length: 10 }, (_, i) => `const value${i} = compute(${i}); // step ${i + 1}`).join("\n");
const PAGE_HTML =
  '<p style="color: #000000">Black text from a white page</p>' +
  Array.from({ length: 400 }, (_, i) => `<p>Paragraph ${i + 1} of a long page copied from a browser.</p>`).join("");

function captured(html: string, text: string): RichClipboardContent {
  return {
    version: 1,
    platform: "portable",
    textEdited: false,
    assets: [],
    items: [{ formats: [{ type: "public.html", status: "captured", assetId: "n0" }], text, html, images: [], structure: null }],
  };
}

const ITEMS: Array<Partial<Item>> = [
  { text: "one line" },
  { text: LONG_TEXT, contentType: "text" },
  { text: MARKDOWN, contentType: "text", subType: "markdown" },
  { text: CODE, contentType: "code", subType: "js" },
  { text: "first line\nsecond line", contentType: "text" },
  { text: "Black text from a white page", contentType: "rich_content", subType: "html", richContent: captured(PAGE_HTML, "Black text from a white page") },
];

describe.skipIf(!inject("chromium"))("long items in the history list in chromium", () => {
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

  async function open() {
    errors.length = 0;
    await page.evaluate((items) => window.historyPage!.open({ items }), ITEMS);
    await page.getByRole("article").first().waitFor();
  }
  const feed = () => page.getByRole("feed", { name: "Item history" });
  const row = (start: string) => feed().getByRole("article", { name: new RegExp(`^${start}`) });
  /** Scrolls the list down until the row is drawn, then brings it into view. */
  async function reach(start: string) {
    for (let step = 0; step < 40 && (await row(start).count()) === 0; step++) await feed().evaluate((list) => list.scrollBy({ top: 200 }));
    await row(start).scrollIntoViewIfNeeded();
  }
  /** A row's height, the height of its preview's box, and how much text the preview drew. */
  const measure = (start: string) =>
    row(start).evaluate((article) => {
      const content = article.querySelector(".row-content")!;
      return {
        row: article.getBoundingClientRect().height,
        preview: content.getBoundingClientRect().height,
        drawn: content.textContent!.length,
        continues: content.querySelector(".preview-clamp[data-continues]") !== null,
        lineHeight: parseFloat(getComputedStyle(content.querySelector(".item-preview")!).lineHeight),
      };
    });

  it("keeps each long preview to its lines with a fade, a long text and page drawing only their start", async () => {
    await open();
    const oneLine = await measure("one line");
    expect(oneLine.continues).toBe(false);
    // Each long row, and whether it is so long that only its start may be drawn.
    const long = [
      ["Line 1 of a long", true],
      ["# Meeting notes", false],
      ["const value0", false],
      ["Black text from a white page", true],
    ] as const;
    for (const [start, startOnly] of long) {
      await reach(start);
      // Rows come in as the list scrolls; the markdown and the code views as they load.
      await expect.poll(async () => (await measure(start)).continues, { message: start }).toBe(true);
      const clamped = await measure(start);
      // The preview holds its lines and no more: the row grows by them (a row of
      // one line draws its text on its first line) and the 2 px above them.
      expect(clamped.row - oneLine.row, start).toBeLessThanOrEqual(PREVIEW_LINES * clamped.lineHeight + 3);
      if (startOnly) expect(clamped.drawn, start).toBeLessThan(2_000);
    }
    await reach("first line");
    const twoLines = await measure("first line");
    expect(twoLines.continues).toBe(false);
    expect(await row("first line").locator(".row-content").textContent()).toBe("first line\nsecond line");
    expect(errors).toEqual([]);
  });

  it("holds the whole text in the editor", async () => {
    await open();
    const target = row("Line 1 of a long");
    await target.getByRole("button", { name: "Open item menu" }).click();
    await page.getByRole("menuitem", { name: "Edit" }).click();
    const editor = target.getByRole("textbox");
    await editor.waitFor();
    expect(await editor.inputValue()).toBe(LONG_TEXT);
  });

  it.each(["light", "dark"] as const)("draws the long rows and the page's own colours legibly in the %s theme", async (theme) => {
    await open();
    await showTheme(page, theme);
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    await page.screenshot({ path: join(artefacts, `long-items-${theme}.png`) });
    await reach("Black text from a white page");
    const black = row("Black text from a white page").locator(".preview-html p").first();
    expect(await textContrast(black)).toBeGreaterThanOrEqual(4.5);
    await page.screenshot({ path: join(artefacts, `long-items-page-${theme}.png`) });
  });
});
