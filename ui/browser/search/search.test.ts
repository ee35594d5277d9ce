// Search and filters in chromium over the fake items service: the search
// reaching the store once after the quiet time, the date picker's checks and
// its Apply, the collections chip, the tag limit, and where focus goes when
// the popover closes and when everything is cleared.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { collectErrors, launchChromium } from "../harness";
import type { SearchPageSetup } from "./page";

const url = inject("harnessUrl");
const tags = Array.from({ length: 25 }, (_, i) => `tag${String(i + 1).padStart(2, "0")}`);

describe.skipIf(!inject("chromium"))("search and filters in chromium", () => {
  let browser: Browser;
  let page: Page;
  let errors: string[];

  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });

  async function open(setup: SearchPageSetup) {
    page = await browser.newPage({ viewport: { width: 480, height: 800 }, locale: "en-US" });
    errors = [];
    collectErrors(page, errors);
    await page.goto(`${url}search/index.html`);
    await page.waitForFunction(() => window.searchPage !== undefined);
    await page.evaluate((s) => window.searchPage!.open(s), setup);
    await page.locator(".rows:not([data-loading])").waitFor({ state: "attached" });
  }

  const calls = (cmd: string) => page.evaluate((c) => window.searchPage!.calls(c), cmd);
  const filter = () => page.evaluate(() => window.searchPage!.filter());
  const pause = (ms: number) => page.waitForTimeout(ms);
  const focusedText = () => page.evaluate(() => document.activeElement?.textContent ?? "");
  const focusedLabel = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? "");
  const openFilters = () => page.getByRole("button", { name: /^Filters/ }).click();

  it("typing a search reads one page, about 100 ms after the last key, and shows what matches", async () => {
    await open({ items: [{ text: "abc report" }, { text: "other" }, { text: "xabcx" }] });
    await pause(300);
    const before = (await calls("items_get_page")).length;
    await page.evaluate(() => window.searchPage!.type(".search-input", "abc", 40));
    await pause(1000);
    const reads = (await calls("items_get_page")).slice(before);
    const lastKey = await page.evaluate(() => window.searchPage!.lastInputAt());
    expect(reads.map((r) => r.args.filter)).toEqual([{ search: "abc" }]);
    // The read waits out the pause after the last key; the bounds are loose
    // because a loaded machine's timers run late (and a few ms early).
    const wait = reads[0]!.at - lastKey;
    expect(wait).toBeGreaterThanOrEqual(80);
    expect(wait).toBeLessThan(1000);
    expect(await page.locator(".rows li").allTextContents()).toEqual(["xabcx", "abc report"]);
    // The clear button empties the search the same way.
    await page.getByRole("button", { name: "Clear search" }).click();
    await pause(300);
    expect(await filter()).toEqual({});
    expect(errors).toEqual([]);
  });

  // Types `text` and, once the filter holds it, answers the rows drawn then
  // and whether the list showed itself loading at any time since the typing began.
  const searchDrawn = (text: string) =>
    page.evaluate(async (t) => {
      const list = document.querySelector(".rows")!;
      let loading = false;
      const watch = new MutationObserver(() => (loading ||= list.hasAttribute("data-loading")));
      watch.observe(list, { attributes: true });
      await window.searchPage!.type(".search-input", t, 40);
      while ((window.searchPage!.filter().search ?? "") !== t) await new Promise((resolve) => requestAnimationFrame(resolve));
      const rows = [...document.querySelectorAll(".rows li")].map((row) => row.textContent);
      watch.disconnect();
      return { rows, loading: loading || list.hasAttribute("data-loading") };
    }, text);
  const searchReads = async (text: string) => (await calls("items_get_page")).filter((r) => r.args.filter.search === text).length;

  it("a search's first page is read before its filter is set, so its rows come with the filter's first draw", async () => {
    await open({ items: [{ text: "abc report" }, { text: "other" }, { text: "xabcx" }] });
    await pause(300);
    expect(await searchDrawn("abc")).toEqual({ rows: ["xabcx", "abc report"], loading: false });
    expect(await searchReads("abc")).toBe(1);
    await page.evaluate(() => window.searchPage!.type(".search-input", "", 40));
    await pause(300);
    // The same search again is read again, not taken from the read before.
    expect(await searchDrawn("abc")).toEqual({ rows: ["xabcx", "abc report"], loading: false });
    expect(await searchReads("abc")).toBe(2);
    expect(errors).toEqual([]);
  });

  it("a search whose page is slow reaches the filter without it and shows the rows of that one read", async () => {
    await open({ items: [{ text: "abc report" }, { text: "other" }] });
    await pause(300);
    await page.evaluate(() => window.searchPage!.hold("items_get_page"));
    expect(await searchDrawn("abc")).toEqual({ rows: ["other", "abc report"], loading: true });
    await page.evaluate(() => window.searchPage!.release("items_get_page"));
    await page.locator(".rows:not([data-loading])").waitFor({ state: "attached" });
    expect(await page.locator(".rows li").allTextContents()).toEqual(["abc report"]);
    expect(await searchReads("abc")).toBe(1);
    expect(errors).toEqual([]);
  });

  it("a search widens the collection scope to every collection and gives it back when it ends", async () => {
    await open({
      collections: [{ id: "work", name: "Work" }],
      items: [{ text: "note at work", collection: "work" }, { text: "note in the inbox" }],
      filter: { collection: "work" },
    });
    const search = page.getByRole("textbox", { name: "Search items" });
    await search.fill("note");
    await pause(300);
    expect(await filter()).toEqual({ search: "note" });
    expect(await page.locator(".rows li").count()).toBe(2);
    await search.fill("");
    await pause(300);
    expect(await filter()).toEqual({ collection: { id: "work" } });
  });

  it("the date picker refuses a day the month lacks and a start after the end", async () => {
    await open({ items: [{ text: "one" }], filter: { range: { since: "2026-05-02T08:00:00.000Z", before: "2026-05-20T08:00:00.000Z" } } });
    await openFilters();
    await page.getByRole("button", { name: /^Date range/ }).click();
    const apply = page.getByRole("button", { name: "Apply" });
    expect(await apply.isEnabled()).toBe(true);

    // 30 February typed into the date-and-time input, part by part.
    await page.locator("#filter-date-from").click();
    const from = page.locator("input#filter-date-from");
    expect(await from.evaluate((input) => input === document.activeElement)).toBe(true);
    await page.keyboard.type("02302026", { delay: 20 });
    await page.keyboard.type("1000", { delay: 20 });
    await page.keyboard.type("00", { delay: 20 });
    expect(await from.evaluate((input) => (input as HTMLInputElement).validity.badInput)).toBe(true);
    expect(await page.getByRole("alert").textContent()).toBe("Enter a valid date and time.");
    expect(await from.getAttribute("aria-invalid")).toBe("true");
    expect(await apply.isDisabled()).toBe(true);

    await from.fill("2026-05-21T09:00");
    expect(await page.getByRole("alert").textContent()).toBe("The start must come before the end.");
    expect(await apply.isDisabled()).toBe(true);
    // Leaving the field shows its value; the check holds.
    await page.getByText("Quick ranges").or(page.getByRole("heading", { name: "Date range" })).first().click();
    expect(await page.locator("button#filter-date-from").textContent()).toBe("2026-05-21 09:00");
    expect(await apply.isDisabled()).toBe(true);

    await page.locator("#filter-date-from").click();
    await page.locator("input#filter-date-from").fill("2026-05-10T09:00");
    expect(await page.getByRole("alert").count()).toBe(0);
    await apply.click();
    expect(await page.locator(".filter-popover").count()).toBe(0);
    expect((await filter()).range).toEqual({ since: new Date(2026, 4, 10, 9).toISOString(), before: "2026-05-20T08:00:00.000Z" });
    expect(errors).toEqual([]);
  });

  it("Apply without edits sends the stored range exactly, though the fields show it to the second", async () => {
    const range = { since: "2026-01-02T03:04:05.678Z", before: "2026-01-20T10:11:12.999Z" };
    await open({ items: [{ text: "one" }], filter: { range } });
    await pause(300);
    const reads = (await calls("items_get_page")).length;
    await openFilters();
    await page.getByRole("button", { name: /^Date range/ }).click();
    expect(await page.locator("button#filter-date-from").textContent()).toMatch(/^2026-01-0\d \d\d:\d\d:05$/);
    // Opening a field and leaving it without a change is no edit.
    await page.locator("#filter-date-to").click();
    await page.getByRole("heading", { name: "Date range" }).click();
    await page.getByRole("button", { name: "Apply" }).click();
    expect((await filter()).range).toEqual(range);
    await pause(300);
    expect((await calls("items_get_page")).length).toBe(reads);
  });

  it("two collections make one chip; Clear all removes it and puts focus in the search field", async () => {
    await open({
      collections: [
        { id: "work", name: "Work" },
        { id: "home", name: "Home" },
      ],
      items: [{ text: "at work", collection: "work" }, { text: "at home", collection: "home" }, { text: "inbox" }],
    });
    await openFilters();
    await page.getByRole("button", { name: /^Collection/ }).click();
    const group = page.getByRole("group", { name: "Collection" });
    await group.getByRole("button", { name: /Work/ }).click();
    await group.getByRole("button", { name: /Home/ }).click();
    expect(await group.getByRole("button", { name: /Work/ }).getAttribute("aria-pressed")).toBe("true");
    expect(await group.getByRole("button", { name: /Inbox/ }).getAttribute("aria-pressed")).toBe("false");
    const chips = page.getByRole("list", { name: "Filter chips" }).getByRole("listitem");
    expect(await chips.allTextContents()).toEqual(["2 collections"]);
    expect(await page.getByRole("button", { name: "Filters, 1 active" }).count()).toBe(1);
    await page.waitForFunction(() => document.querySelectorAll(".rows li").length === 2);

    // A press outside the open popover only closes it; the next one clears.
    const clear = page.getByRole("button", { name: "Clear all filters" });
    await clear.click();
    await page.locator(".filter-popover").waitFor({ state: "detached" });
    expect(await chips.allTextContents()).toEqual(["2 collections"]);
    await clear.click();
    expect(await chips.count()).toBe(0);
    expect(await filter()).toEqual({});
    expect(await focusedLabel()).toBe("Search items");
    expect(await page.locator(".filter-popover").count()).toBe(0);
  });

  it("the chips bar counts the chips below its fold, again after a removal", async () => {
    const names = Array.from({ length: 14 }, (_, i) => `a longer tag name ${i + 1}`);
    await open({ items: [{ text: "one", tags: names }], filter: { tags: names } });
    const list = page.getByRole("list", { name: "Filter chips" });
    await list.waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    const fold = () =>
      list.evaluate((ul) => {
        const height = ul.clientHeight;
        return {
          below: [...ul.children].filter((li) => (li as HTMLElement).offsetTop >= height - 1).length,
          height,
          scrolls: ul.scrollHeight > ul.clientHeight,
          tabIndex: ul.getAttribute("tabindex"),
        };
      });
    const first = await fold();
    expect(first.height).toBeLessThanOrEqual(86);
    expect(first.below).toBeGreaterThan(1);
    expect(first.scrolls).toBe(true);
    expect(first.tabIndex).toBe("0");
    const hidden = page.locator(".filter-hidden-count");
    await expect.poll(() => hidden.textContent()).toBe(`+${first.below}`);
    expect(await hidden.getAttribute("aria-label")).toBe(`${first.below} more filters hidden`);
    expect(await page.getByRole("button", { name: "Filters, 14 active" }).count()).toBe(1);

    // Chips that grow while the list keeps its full height (as when their face loads late) move
    // more of them below the fold: the count follows.
    await list.evaluate((ul) => ul.querySelectorAll<HTMLElement>(".filter-chip-label").forEach((label) => (label.style.letterSpacing = "3px")));
    const wider = await fold();
    expect(wider.height).toBe(first.height);
    expect(wider.below).toBeGreaterThan(first.below);
    await expect.poll(() => hidden.textContent()).toBe(`+${wider.below}`);
    await list.evaluate((ul) => ul.querySelectorAll<HTMLElement>(".filter-chip-label").forEach((label) => (label.style.letterSpacing = "")));
    await expect.poll(() => hidden.textContent()).toBe(`+${first.below}`);

    // The last chip lies below the fold, whatever the chips' widths: taking it away leaves one fewer there.
    const last = (await list.locator(".filter-chip-label").allTextContents()).at(-1)!;
    await list.getByRole("button", { name: `Remove ${last} filter` }).click();
    await page.waitForFunction(() => document.querySelectorAll(".filter-chip").length === 13);
    const second = await fold();
    expect(second.below).toBe(first.below - 1);
    expect(await hidden.textContent()).toBe(`+${second.below}`);
    expect(await filter()).toEqual({ tags: names.filter((name) => name !== last).sort() });
  });

  it("Escape in the popover clears every filter and returns focus to the button; a press outside keeps them", async () => {
    await open({ items: [{ text: "one", tags: ["red"], contentType: "text" }, { text: "two", contentType: "code" }] });
    await openFilters();
    await page.getByRole("button", { name: /^Type/ }).click();
    await page.locator(".filter-option", { hasText: "Text" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".filter-chip").length === 1);
    expect(await filter()).toEqual({ types: ["text"] });
    await page.keyboard.press("Escape");
    expect(await page.locator(".filter-popover").count()).toBe(0);
    await page.waitForFunction(() => document.querySelectorAll(".filter-chip").length === 0);
    expect(await filter()).toEqual({});
    expect(await focusedLabel()).toBe("Filters");

    // Opened again, the menu focuses the row of the picker last left from the
    // menu (none yet: Tags); a press outside closes it without moving focus
    // there or clearing anything.
    await page.evaluate(() => window.searchPage!.setFilter({ tags: ["red"] }));
    await page.getByRole("button", { name: "Filters, 1 active" }).focus();
    await page.keyboard.press("Enter");
    expect(await focusedText()).toMatch(/^Tags/);
    await page.mouse.click(400, 700);
    expect(await page.locator(".filter-popover").count()).toBe(0);
    expect(await filter()).toEqual({ tags: ["red"] });
  });

  it("the tags picker pages by keys and, with 20 tags chosen, disables the 21st", async () => {
    await open({ items: tags.map((tag, i) => ({ text: `item ${i}`, tags: [tag] })) });
    await openFilters();
    expect(await page.getByRole("button", { name: /^Tags/ }).textContent()).toBe("Tags25");
    await page.getByRole("button", { name: /^Tags/ }).click();
    const options = page.getByRole("group", { name: undefined }).locator(".filter-option");
    await options.first().waitFor();
    expect(await options.count()).toBeLessThan(25);
    // End reaches the last option, which was not drawn yet.
    await options.first().focus();
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => document.activeElement?.textContent?.startsWith("tag02"));
    await page.keyboard.press("End");
    await page.waitForFunction(() => document.activeElement?.textContent?.startsWith("tag25"));
    await page.keyboard.press("Home");
    await page.waitForFunction(() => document.activeElement?.textContent?.startsWith("tag01"));

    // 19 chosen elsewhere, the 20th here, found through the picker's search.
    await page.evaluate((names) => window.searchPage!.setFilter({ tags: names }), tags.slice(0, 19));
    await page.getByRole("searchbox", { name: "Search…" }).fill("tag20");
    const tag20 = page.locator(".filter-option", { hasText: "tag20" });
    await tag20.waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".filter-option").length === 1);
    expect(await options.count()).toBe(1);
    await tag20.click();
    await page.locator(".filter-option[aria-pressed='true']", { hasText: "tag20" }).waitFor();
    await page.waitForFunction(() => window.searchPage!.filter().tags?.length === 20);

    await page.getByRole("searchbox", { name: "Search…" }).fill("");
    await page.waitForFunction(() => document.querySelectorAll(".filter-option").length > 1);
    // To the list's end, again each frame until its last rows are drawn: a
    // loaded machine may still be laying out the full list at the first scroll.
    await page.waitForFunction(() => {
      const scroller = document.querySelector("[data-virtuoso-scroller]");
      scroller?.scrollTo(0, scroller.scrollHeight);
      return [...document.querySelectorAll(".filter-option")].some((option) => option.textContent?.startsWith("tag21"));
    }, undefined, { polling: "raf" });
    const tag21 = page.locator(".filter-option", { hasText: "tag21" });
    expect(await tag21.isDisabled()).toBe(true);
    expect(await page.locator(".filter-option", { hasText: "tag25" }).isDisabled()).toBe(true);
    expect(await tag20.isEnabled()).toBe(true);
    // Taking one back frees the others again.
    await tag20.click();
    await page.locator(".filter-option:not([disabled])", { hasText: "tag21" }).waitFor();
    expect(await tag21.isEnabled()).toBe(true);
    expect(errors).toEqual([]);
  });
});
