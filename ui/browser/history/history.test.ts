// The history page in chromium, in its frame on the fake host over the fake
// items service with pages of 50: a long history loads page by page as the
// list scrolls with its set size unknown until the last page, drawing the
// list again and nothing else of the page; the empty
// states and their filter counts; the selected count capped with "+" and
// Delete held back while pages remain; unticking every item in all-checked
// mode; the new-arrivals pill; picking a row centres it; the keys that move
// between rows, each landing on a row focused and in view, and the tab
// stops; a new filter or summons starting the list at its newest item; a
// press that closes the filter popover doing nothing else; the row menu
// opened by key next to the part of the row in view; pending screenshot
// rows; the shortcut focusing the search field; a drop onto the page.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { FilterInput } from "../../src/items/filter";
import { launchChromium, openReadyPage } from "../harness";
import { expectButtonsOverDateUnderPointer } from "../rows/still-pointer";
import type { HistoryPageSetup } from "./page";
import { artefactFolder } from "../../test/artefacts";

const url = inject("harnessUrl");
const artefacts = artefactFolder("history");

describe.skipIf(!inject("chromium"))("the history page in chromium", () => {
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

  async function open(setup: HistoryPageSetup) {
    errors.length = 0;
    await page.evaluate((s) => window.historyPage!.open(s), setup);
  }
  const feed = () => page.getByRole("feed", { name: "Item history" });
  const rows = () => feed().getByRole("article");
  // A row is named by its text, then the hint to pick it unless items are being selected.
  const row = (text: string) => feed().getByRole("article", { name: new RegExp(`^${text}(\\. |$)`) });
  const toolbar = () => page.getByRole("toolbar");
  const setFilter = (filter: FilterInput) => page.evaluate((f) => window.historyPage!.setFilter(f), filter);
  const reads = () => page.evaluate(() => window.historyPage!.pageReads().length);
  const scrollToEnd = () => feed().evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
  const search = async (text: string) => {
    await page.getByRole("textbox", { name: "Search items" }).fill(text);
  };
  const sizes = async () => new Set(await rows().evaluateAll((all) => all.map((a) => a.getAttribute("aria-setsize"))));

  /** Waits until the list has drawn what lies within its reach ahead: its row count holds still. */
  async function settled() {
    let drawn = -1;
    while (drawn !== (drawn = await rows().count())) await page.waitForTimeout(300);
  }

  /** Waits until the list's scroll position holds still for ten frames. */
  async function stillList() {
    await expect
      .poll(() =>
        feed().evaluate(async (el) => {
          const before = el.scrollTop;
          for (let i = 0; i < 10; i++) await new Promise((done) => requestAnimationFrame(done));
          return el.scrollTop === before;
        }),
      )
      .toBe(true);
  }

  /** Scrolls to the end until `done` holds, one page at a time. */
  async function scrollUntil(done: () => Promise<boolean>) {
    for (let i = 0; i < 40 && !(await done()); i++) {
      await scrollToEnd();
      await page.waitForTimeout(150);
    }
    expect(await done()).toBe(true);
  }

  it("250 items load in pages of 50 as the list scrolls; the set size is -1 until the last page is in", async () => {
    await open({ count: 250 });
    await row("item 250").waitFor();
    expect(await reads()).toBe(1);
    expect(await sizes()).toEqual(new Set(["-1"]));
    expect(await row("item 250").getAttribute("aria-posinset")).toBe("1");
    // Only what is near the viewport is drawn.
    expect(await rows().count()).toBeLessThan(30);

    const seenReads: number[] = [];
    await scrollUntil(async () => {
      const n = await reads();
      if (n < 5) expect(await sizes()).toEqual(new Set(["-1"]));
      seenReads.push(n);
      return (await row("item 1").count()) > 0;
    });
    expect(await reads()).toBe(5);
    // One page at a time, each once the end of the one before came into view.
    expect(seenReads.every((n, i) => i === 0 || n - seenReads[i - 1]! <= 1)).toBe(true);
    await expect.poll(sizes).toEqual(new Set(["250"]));
    expect(await row("item 1").getAttribute("aria-posinset")).toBe("250");
    expect(await feed().getAttribute("aria-busy")).toBe("false");
    await scrollToEnd();
    await page.waitForTimeout(300);
    expect(await reads()).toBe(5);
    expect(errors).toEqual([]);
  });

  it("a page loaded as the list scrolls draws the list again and nothing else of the page", async () => {
    await open({ count: 250 });
    await row("item 250").waitFor();
    await settled();
    await page.evaluate(() => window.historyPage!.markRenders());
    await scrollUntil(async () => (await reads()) >= 3);
    await settled();
    const { HistoryList, ...others } = await page.evaluate(() => window.historyPage!.rendersSinceMark());
    expect(HistoryList).toBeGreaterThan(0);
    expect(others).toEqual(Object.fromEntries(Object.keys(others).map((name) => [name, 0])));
    expect(errors).toEqual([]);
  });

  it("the row that slides under a still pointer after a delete from the menu shows its buttons over its date at once", async () => {
    await open({ count: 4 });
    await row("item 4").waitFor();
    await row("item 4").getByRole("button", { name: "Open item menu" }).click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await expect.poll(() => row("item 4").count()).toBe(0);
    await expectButtonsOverDateUnderPointer(page);
    expect(errors).toEqual([]);
  });

  it.each<[string, string, HistoryPageSetup, FilterInput | null, string]>([
    ["an empty history", "No items yet", { count: 0 }, null, ""],
    ["a search that matches nothing", "No items match 1 filter", { count: 3 }, null, "nothing like it"],
    ["a type filter that matches nothing", "No items match 1 filter", { count: 3 }, { types: ["code"] }, ""],
    ["a type filter and a search", "No items match 2 filters", { count: 3 }, { types: ["code"] }, "item"],
  ])("%s shows %j", async (_name, title, setup, filter, text) => {
    await open(setup);
    if (setup.count) await row("item 1").waitFor();
    if (filter) await setFilter(filter);
    if (text) await search(text);
    await expect.poll(() => page.getByRole("heading", { level: 2 }).textContent()).toBe(title);
    expect(await feed().count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("the empty filtered list removes its date range, or clears every filter and focuses the search", async () => {
    await open({ count: 3 });
    await row("item 3").waitFor();
    await setFilter({ types: ["code"], range: { since: "2030-01-01T00:00:00.000Z" } });
    const empty = page.locator(".history-empty");
    await expect.poll(() => empty.getByRole("heading").textContent()).toBe("No items match 2 filters");
    expect(await empty.getByRole("button").allTextContents()).toEqual(["Remove date", "Clear all filters"]);
    await empty.getByRole("button", { name: "Remove date filter" }).click();
    await expect.poll(() => empty.getByRole("heading").textContent()).toBe("No items match 1 filter");
    expect(await page.evaluate(() => window.historyPage!.filter())).toEqual({ types: ["code"] });
    await empty.getByRole("button", { name: "Clear all filters" }).click();
    await row("item 3").waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search items");
  });

  it("in all-checked mode the count shows a + and Delete is absent until every page is loaded", async () => {
    await open({ count: 120 });
    await row("item 120").getByRole("checkbox", { name: "Select item" }).check();
    expect(await toolbar().locator(".history-toolbar-count").textContent()).toBe("1");
    expect(await toolbar().getByRole("button", { name: "Delete" }).count()).toBe(1);
    expect(await toolbar().getByRole("button", { name: "Chat" }).isDisabled()).toBe(true);

    const header = toolbar().getByRole("checkbox", { name: "Select all items" });
    expect(await header.evaluate((box) => (box as HTMLInputElement).indeterminate)).toBe(true);
    await header.check();
    expect(await toolbar().locator(".history-toolbar-count").textContent()).toBe("50+");
    expect(await toolbar().getByRole("button", { name: "Delete" }).count()).toBe(0);
    expect(await header.isChecked()).toBe(true);

    await scrollUntil(async () => (await row("item 1").count()) > 0);
    await expect.poll(() => toolbar().locator(".history-toolbar-count").textContent()).toBe("120");
    await toolbar().getByRole("button", { name: "Delete" }).click();
    expect((await page.evaluate(() => window.historyPage!.dialogs())).deleteItems).toBe(true);
    expect(errors).toEqual([]);
  });

  it("unticking every loaded item in all-checked mode leaves multi-select mode", async () => {
    await open({ count: 3 });
    await row("item 3").getByRole("checkbox", { name: "Select item" }).check();
    await toolbar().getByRole("checkbox", { name: "Select all items" }).check();
    expect(await toolbar().locator(".history-toolbar-count").textContent()).toBe("3");
    for (const text of ["item 3", "item 2"]) {
      await row(text).click();
      expect(await row(text).getAttribute("data-checked")).toBeNull();
    }
    const header = toolbar().getByRole("checkbox", { name: "Select all items" });
    expect(await header.evaluate((box) => (box as HTMLInputElement).indeterminate)).toBe(true);
    expect(await toolbar().locator(".history-toolbar-count").textContent()).toBe("1");
    await row("item 1").click();
    await expect.poll(() => toolbar().count()).toBe(0);
    expect(await page.evaluate(() => window.historyPage!.selection())).toEqual({ isAllChecked: false, checked: [], excluded: [] });
    // Out of multi-select mode a row is picked again, not ticked.
    expect(await row("item 1").getAttribute("data-activatable")).toBe("true");
  });

  it("a new item the filter hides shows the pill; clicking it clears the filters", async () => {
    await open({ count: 3 });
    await row("item 3").waitFor();
    await setFilter({ search: "item 2" });
    await expect.poll(() => rows().count()).toBe(1);
    await page.waitForTimeout(200);
    await page.evaluate(() => window.historyPage!.create("a fresh copy"));
    const pill = page.getByRole("button", { name: "1 new item. Clear filters to see them." });
    await pill.waitFor();
    expect(await pill.textContent()).toBe("1 new item·Clear filters to see new items");
    await screenshot("history-arrivals");
    await pill.click();
    await row("a fresh copy").waitFor();
    expect(await pill.count()).toBe(0);
    expect(await page.evaluate(() => window.historyPage!.filter())).toEqual({});
    expect(errors).toEqual([]);
  });

  it("picking a row pastes it and scrolls it smoothly to the centre of the list", async () => {
    await open({ count: 40 });
    await row("item 40").waitFor();
    await settled();
    const target = rows().last();
    const name = await target.getAttribute("aria-label");
    await target.focus();
    await page.keyboard.press("Enter");
    const centreOf = async (locator: Locator) => {
      const box = (await locator.boundingBox())!;
      return box.y + box.height / 2;
    };
    const listCentre = await centreOf(feed());
    await expect.poll(async () => Math.abs((await centreOf(page.getByRole("article", { name: name! }))) - listCentre), { timeout: 10_000 }).toBeLessThan(4);
    expect(errors).toEqual([]);
  });

  it("PageDown moves focus row by row past the rows drawn at first", async () => {
    await open({ count: 60 });
    await row("item 60").focus();
    const focusedAt = () => page.evaluate(() => document.activeElement?.getAttribute("aria-posinset"));
    // Each press once the one before has landed: focus waits while the list brings a row in.
    for (let at = 2; at <= 31; at++) {
      await page.keyboard.press("PageDown");
      await expect.poll(focusedAt).toBe(String(at));
    }
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toMatch(/^item 30\. /);
    for (let at = 30; at >= 1; at--) {
      await page.keyboard.press("PageUp");
      await expect.poll(focusedAt).toBe(String(at));
    }
  });

  /** The focused row's place in the set and whether all of it is in the list's view; a focus elsewhere by its tag. */
  const focusedRow = () =>
    page.evaluate(() => {
      const active = document.activeElement;
      const list = document.querySelector('[role="feed"]')!.getBoundingClientRect();
      if (!(active instanceof HTMLElement) || active.tagName !== "ARTICLE") return { elsewhere: active?.tagName ?? null };
      const box = active.getBoundingClientRect();
      return { at: active.getAttribute("aria-posinset"), inView: box.top >= list.top - 0.5 && box.bottom <= list.bottom + 0.5 };
    });

  it("Home, End and the arrows land on a row that is then focused and in view, also once the focused row was scrolled away", async () => {
    await open({ count: 120 });
    await row("item 120").waitFor();
    await settled();
    await row("item 120").focus();
    // The last row loaded: the first page holds 50.
    for (const [key, at] of [["End", "50"], ["ArrowUp", "49"], ["ArrowDown", "50"], ["Home", "1"], ["ArrowUp", "1"], ["ArrowDown", "2"]] as const) {
      await page.keyboard.press(key);
      await expect.poll(focusedRow, { message: key, timeout: 10_000 }).toEqual({ at, inView: true });
    }
    // Scrolled away with the wheel or the bar, to the middle of what is loaded, the focused row is
    // taken out; a key then starts from the rows in view. The list first finishes bringing Home's row
    // in (it corrects a jump to a row for a moment while the rows it reaches are measured).
    await stillList();
    await feed().evaluate((el) => el.scrollTo({ top: el.scrollHeight / 2 }));
    await stillList();
    await expect.poll(focusedRow).toEqual({ elsewhere: "BODY" });
    await page.keyboard.press("ArrowDown");
    await expect.poll(async () => (await focusedRow()).inView).toBe(true);
    const resumed = Number((await focusedRow()).at);
    expect(resumed).toBeGreaterThan(20);
    await page.keyboard.press("Home");
    await expect.poll(focusedRow, { timeout: 10_000 }).toEqual({ at: "1", inView: true });
    expect(errors).toEqual([]);
  });

  it("Tab goes from the search field to a row: the list's scroll area is no tab stop of its own", async () => {
    await open({ count: 3 });
    await row("item 3").waitFor();
    await page.getByRole("textbox", { name: "Search items" }).focus();
    const stops: string[] = [];
    while (stops.length < 10 && stops.at(-1) !== "ARTICLE") {
      await page.keyboard.press("Tab");
      stops.push(await page.evaluate(() => document.activeElement!.getAttribute("role") ?? document.activeElement!.tagName));
    }
    expect(stops.at(-1)).toBe("ARTICLE");
    expect(stops).not.toContain("feed");
    expect(await focusedRow()).toEqual({ at: "1", inView: true });
  });

  it("a new search and every change of the filter start the list at its newest item; so does a summons", async () => {
    // Newest first: every 10th item is rare, "rare 20" the newest of them.
    await open({ items: Array.from({ length: 200 }, (_, i) => ({ text: i % 10 === 0 ? `rare ${20 - i / 10}` : `plain ${200 - i}` })) });
    await row("rare 20").waitFor();
    await settled();
    /** The name of the first row whose top lies in the list's view. */
    const firstInView = () =>
      feed().evaluate((el) => {
        const top = el.getBoundingClientRect().top;
        const first = [...el.querySelectorAll("article")].find((article) => article.getBoundingClientRect().top >= top - 1);
        return first?.getAttribute("aria-label")?.split(". ")[0] ?? null;
      });
    // Scrolled to the end of what is loaded, again until the list stays there
    // (twenty dense rows reach about 300 px below the top).
    const scrolledDown = () =>
      expect
        .poll(() =>
          feed().evaluate((el) => {
            el.scrollTo({ top: el.scrollHeight });
            return el.scrollTop;
          }),
        )
        .toBeGreaterThan(100);
    await scrolledDown();
    await search("rare");
    await expect.poll(() => rows().evaluateAll((all) => all.length > 0 && all.every((a) => a.getAttribute("aria-label")!.startsWith("rare ")))).toBe(true);
    await expect.poll(firstInView).toBe("rare 20");
    expect(await feed().evaluate((el) => el.scrollTop)).toBe(0);

    await scrolledDown();
    await setFilter({ search: "rare", types: ["text"] });
    await expect.poll(firstInView).toBe("rare 20");

    await scrolledDown();
    await page.evaluate(() => window.historyPage!.triggerShortcut());
    await expect.poll(firstInView).toBe("rare 20");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search items");
    expect(errors).toEqual([]);
  });

  it("a press on a row that closes the filter popover only closes it; the next press pastes", async () => {
    // Texts of two lines: their previews span the rows under the first line.
    await open({ items: [3, 2, 1].map((n) => ({ text: `item ${n}\nof three` })) });
    await row("item 2 of three").waitFor();
    await page.getByRole("button", { name: "Filters" }).click();
    await page.getByRole("button", { name: /^Date range/ }).click();
    await page.getByRole("button", { name: "1 h" }).click();
    const popover = page.locator(".filter-popover");
    const preview = row("item 2 of three").locator(".row-content");
    // At the row's right end, beside the popover that covers its start.
    const box = (await preview.boundingBox())!;
    const beside = { position: { x: box.width - 6, y: box.height / 2 } };
    await preview.click(beside);
    await popover.waitFor({ state: "detached" });
    // Nothing under the press took it: the row neither took the focus nor was pasted.
    expect((await focusedRow()).at).toBeUndefined();
    await preview.click(beside);
    await expect.poll(() => page.evaluate(() => window.historyPage!.pastes().length)).toBeGreaterThan(0);
    expect(await page.evaluate(() => window.historyPage!.pastes())).toEqual(["item 2\nof three"]);
    expect(errors).toEqual([]);
  });

  it("Shift+F10 on a row whose menu button is scrolled away opens the menu in the panel, next to the part of the row in view", async () => {
    // The preview keeps to its lines; two hundred tags make the row taller than the panel.
    const tags = Array.from({ length: 200 }, (_, i) => `tag ${i + 1}`);
    await open({ items: [{ text: "above" }, { text: "tagged", tags }, { text: "below" }] });
    const tall = row("tagged");
    await tall.waitFor();
    expect((await tall.boundingBox())!.height).toBeGreaterThan((await feed().boundingBox())!.height);
    await tall.focus();
    // The row keeps the focus while the list scrolls its header, and the menu button, out of view.
    await feed().evaluate((el) => {
      const button = el.querySelector('article[aria-label^="tagged. "] button[aria-label="Open item menu"]')!;
      el.scrollTop += button.getBoundingClientRect().bottom - el.getBoundingClientRect().top + 4;
    });
    const list = (await feed().boundingBox())!;
    const button = (await tall.getByRole("button", { name: "Open item menu" }).boundingBox())!;
    expect(button.y + button.height).toBeLessThan(list.y);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toMatch(/^tagged\. /);

    await page.keyboard.press("Shift+F10");
    const menu = page.getByRole("menu");
    await menu.waitFor();
    await expect.poll(() => menu.evaluate((el) => getComputedStyle(el).visibility)).toBe("visible");
    const placed = (await menu.boundingBox())!;
    const box = (await tall.boundingBox())!;
    const viewport = page.viewportSize()!;
    // Inside the window, below the top of the list's view where the row shows, and under the row's end.
    expect(placed.x).toBeGreaterThanOrEqual(8);
    expect(placed.y + placed.height).toBeLessThanOrEqual(viewport.height - 8 + 0.5);
    expect(placed.y).toBeGreaterThanOrEqual(list.y);
    expect(placed.y).toBeLessThan(list.y + 24);
    expect(placed.x + placed.width).toBeLessThanOrEqual(box.x + box.width + 0.5);
    expect(await menu.getByRole("menuitem").first().evaluate((el) => el === document.activeElement)).toBe(true);
    await screenshot("history-row-menu-by-key");
    expect(errors).toEqual([]);
  });

  it("pending screenshot rows head the list, busy and named by their action; the shortcut focuses the search", async () => {
    await open({ count: 2 });
    await row("item 2").waitFor();
    await page.evaluate(() =>
      window.historyPage!.setPendingScreenshots([
        { id: "s2", action: "describe" },
        { id: "s1", action: "save" },
      ]),
    );
    const pending = page.locator('article[aria-busy="true"]');
    await expect.poll(() => pending.evaluateAll((all) => all.map((a) => a.getAttribute("aria-label")))).toEqual([
      "Describing image…",
      "Saving screenshot…",
    ]);
    expect(await pending.first().getByRole("img", { name: "Type: Image" }).count()).toBe(1);
    expect(await pending.first().locator(".history-bar").count()).toBe(3);
    await screenshot("history-rows");
    await row("item 2").focus();
    await page.evaluate(() => window.historyPage!.triggerShortcut());
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search items");
    expect(errors).toEqual([]);
  });

  it("text dragged over the rows keeps the drop overlay up across them; the drop goes to the host", async () => {
    await open({ count: 3 });
    await row("item 3").waitFor();
    const transfer = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "dropped words");
      data.setData("text/html", "<b>dropped</b> words");
      return data;
    });
    const overlay = page.getByRole("status").filter({ hasText: "Drop items to save them" });
    await page.dispatchEvent(".history-page", "dragenter", { dataTransfer: transfer });
    await page.dispatchEvent("article >> nth=0", "dragenter", { dataTransfer: transfer });
    await page.dispatchEvent(".history-page", "dragleave", { dataTransfer: transfer });
    await overlay.waitFor();
    await screenshot("history-drop-overlay");
    await page.dispatchEvent("article >> nth=0", "drop", { dataTransfer: transfer });
    await page.getByText("Saved the dropped content").waitFor();
    expect(await overlay.count()).toBe(0);
    expect(await page.evaluate(() => window.historyPage!.dropTransfers())).toMatchObject([
      { text: "dropped words", html: "<b>dropped</b> words", files: 0 },
    ]);
    expect(errors).toEqual([]);
  });

  const screenshot = (name: string) => page.screenshot({ path: join(artefacts, `${name}.png`) });
});
