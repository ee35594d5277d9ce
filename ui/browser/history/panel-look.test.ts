// The look of the history panel in chromium, in a panel of 360 by 520, in
// the light and the dark theme: one-line rows are dense (their parts on one
// line, at most 40 px, ten or more whole under the search field, the first
// as tall as the others), while a
// text of several lines keeps its preview under the first line; the
// interface's typeface draws the
// text; a row's buttons appear on hover and on focus without moving any part
// of the row, and ticking a row moves no row under the pointer; every
// control reached by Tab shows a focus ring of 2 px or more, in the
// theme's colour.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { showTheme } from "../colours";
import { launchChromium, openReadyPage, settled } from "../harness";
import type { Item } from "../../src/host/item-records";
import type { HistoryPageSetup } from "./page";

const url = inject("harnessUrl");

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The snapshot of a copy of plain text. */
const plainCopy = (text: string) => ({
  version: 1,
  platform: "portable",
  textEdited: false,
  assets: [],
  items: [{ formats: [{ type: "public.utf8-plain-text", status: "captured", assetId: "t0" }], text, html: null, images: [], structure: null }],
});

describe.skipIf(!inject("chromium"))("the look of the history panel in chromium", () => {
  let browser: Browser;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    browser = await launchChromium();
    page = await openReadyPage(browser, `${url}history/index.html`, { width: 360, height: 520 }, errors);
  });
  afterAll(async () => {
    await browser?.close();
  });

  async function open(theme: "light" | "dark", setup: HistoryPageSetup) {
    errors.length = 0;
    await page.emulateMedia({ colorScheme: theme });
    await page.evaluate((s) => window.historyPage!.open(s), setup);
    await showTheme(page, theme);
    await page.locator("article.item-row").first().waitFor();
    // The list has measured its rows and drawn those in reach.
    await page.waitForTimeout(300);
  }

  /** The boxes of a row's parts, by class, as drawn now. */
  const partBoxes = (index: number) =>
    page.locator("article.item-row").nth(index).evaluate((row) => {
      const boxes: Record<string, Box> = {};
      for (const part of [row, ...Array.from(row.querySelectorAll<HTMLElement>(".row-check, .row-badges, .row-meta, .row-content, .row-header-actions"))]) {
        const { x, y, width, height } = part.getBoundingClientRect();
        boxes[part === row ? "row" : part.className] = { x, y, width, height };
      }
      return boxes;
    });
  const rowTops = () => page.locator("article.item-row").evaluateAll((rows) => rows.map((row) => row.getBoundingClientRect().top));

  describe.each(["light", "dark"] as const)("in the %s theme", (theme) => {
    it("one-line rows draw their parts on one line, at most 40 px, and ten or more show whole under the search field", async () => {
      // Plain texts, some copied from an application or a website, some with
      // the snapshot of a copy of plain text, and a one-line markdown text and
      // unhighlighted code.
      const editor = { id: "org.example.Editor", name: "Editor", iconPng: null };
      const website = { version: 1, basis: "observed", path: [{ kind: "website", id: "example.com", name: "example.com" }] };
      const items: Array<Partial<Item>> = Array.from({ length: 20 }, (_, i) => ({
        text: i === 3 ? "some **bold** words" : i === 5 ? '{"kept": true}' : `one line of copied text ${20 - i}`,
        contentType: i === 5 ? "code" : "text",
        subType: i === 3 ? "markdown" : null,
        ...(i % 3 === 1 ? { sourceApp: editor } : {}),
        ...(i % 4 === 2 ? { itemSource: website } : {}),
        ...(i % 5 === 4 ? { richContent: plainCopy(`one line of copied text ${20 - i}`) } : {}),
      }));
      await open(theme, { items });
      const measured = await page.evaluate(() => {
        const list = document.querySelector(".history-list")!.getBoundingClientRect();
        const search = document.querySelector(".search-field")!.getBoundingClientRect();
        const rows = Array.from(document.querySelectorAll("article.item-row")).map((row) => {
          const box = (css: string) => row.querySelector(css)!.getBoundingClientRect();
          const [check, badges, content, meta] = [".row-check", ".row-badges", ".row-content", ".row-meta"].map(box);
          return {
            label: row.getAttribute("aria-label"),
            box: row.getBoundingClientRect(),
            // Each part beside the one before it, all inside the first line's band.
            inOrder: check!.right <= badges!.left && badges!.right <= content!.left && content!.right <= meta!.left,
            oneLine: [check!, badges!, content!, meta!].every((part) => part.top >= badges!.top - 3 && part.bottom <= badges!.bottom + 3),
          };
        });
        return {
          searchShown: search.height > 0 && search.bottom <= list.top,
          heights: rows.map((row) => row.box.height),
          notOnOneLine: rows.filter((row) => !row.inOrder || !row.oneLine).map((row) => row.label),
          whole: rows.filter((row) => row.box.top >= list.top && row.box.bottom <= list.bottom).length,
          // The list's cells, the first's included: the list expects a row it
          // has not drawn yet to be as tall as the first it measured.
          cells: Array.from(document.querySelectorAll(".history-list [data-index]")).map((cell) => Math.round(cell.getBoundingClientRect().height)),
        };
      });
      expect(measured.searchShown).toBe(true);
      expect(measured.notOnOneLine).toEqual([]);
      expect(Math.max(...measured.heights)).toBeLessThanOrEqual(40);
      expect(measured.whole).toBeGreaterThanOrEqual(10);
      expect(new Set(measured.cells)).toEqual(new Set([measured.cells[1]]));
    });

    it("a text of several lines, and a line too long to be one, keep their preview under the first line, to its lines; a line that does not fit is cut", async () => {
      const paragraph = "a single line of copied text that goes on ".repeat(12);
      const longLine = "a line of copied text a little too long for the row to show whole";
      await open(theme, {
        items: [
          { text: "first line\nsecond line\nthird line\nfourth line", contentType: "text" },
          { text: paragraph, contentType: "text" },
          { text: longLine, contentType: "text" },
        ],
      });
      const [several, long, cut] = await page.locator("article.item-row").evaluateAll((rows) =>
        rows.map((row) => {
          const badges = row.querySelector(".row-badges")!.getBoundingClientRect();
          const content = row.querySelector(".row-content")!.getBoundingClientRect();
          const text = row.querySelector<HTMLElement>(".preview-plain")!;
          const lineHeight = parseFloat(getComputedStyle(text).lineHeight);
          return {
            below: content.top >= badges.bottom,
            lines: Math.round(content.height / lineHeight),
            continues: row.querySelector(".preview-clamp[data-continues]") !== null,
            ellipsis: getComputedStyle(text).textOverflow === "ellipsis" && text.scrollWidth > text.clientWidth,
          };
        }),
      );
      // Several lines, or a paragraph on one: under the first line, cut at three with the fade.
      expect(several).toMatchObject({ below: true, lines: 3, continues: true });
      expect(long).toMatchObject({ below: true, lines: 3, continues: true });
      // A line: on the first line, cut with an ellipsis.
      expect(cut).toMatchObject({ below: false, lines: 1, ellipsis: true });
    });

    it("the text is drawn in the interface's typeface, on the theme's colours", async () => {
      await open(theme, { items: [{ text: "typeface", contentType: "text" }] });
      const drawn = await page.evaluate(async () => {
        await document.fonts.ready;
        const text = document.querySelector(".row-content")!;
        return {
          family: getComputedStyle(text).fontFamily,
          loaded: document.fonts.check('13px "Inter"'),
          faces: Array.from(document.fonts).filter((face) => face.family.replace(/"/g, "") === "Inter" && face.status === "loaded").map((face) => face.weight),
          page: getComputedStyle(document.body).backgroundColor,
          surface: getComputedStyle(document.documentElement).getPropertyValue("--color-surface").trim(),
        };
      });
      expect(drawn.family.split(",")[0]!.replace(/"/g, "").trim()).toBe("Inter");
      expect(drawn.loaded).toBe(true);
      expect(drawn.faces.length).toBeGreaterThan(0);
      // The page's background is the theme's surface: dark in the dark theme, light in the light one.
      const [r, g, b] = drawn.page.match(/\d+/g)!.map(Number);
      const luminance = (0.2126 * r! + 0.7152 * g! + 0.0722 * b!) / 255;
      expect(theme === "dark" ? luminance < 0.2 : luminance > 0.8).toBe(true);
      expect(drawn.surface).not.toBe("");
    });

    it("a row's buttons appear over its date on hover and on focus, and no part of the row moves", async () => {
      await open(theme, { items: [{ text: "first row", contentType: "text" }, { text: "second row", contentType: "text" }] });
      /** Whether the row's buttons are drawn (they have a colour and hold their icons) and its date is. */
      const shown = (index: number) =>
        page.locator("article.item-row").nth(index).evaluate((row) => ({
          buttons: Array.from(row.querySelectorAll(".row-header-actions button")).map((button) => {
            const icon = button.querySelector("svg");
            return getComputedStyle(button).color !== "rgba(0, 0, 0, 0)" && icon !== null && getComputedStyle(icon).stroke !== "none";
          }),
          date: getComputedStyle(row.querySelector(".row-meta")!).visibility === "visible",
        }));
      await page.mouse.move(5, 5);
      // Taken once the row's measure has settled.
      const before = await settled(page, () => partBoxes(0));
      expect(await shown(0)).toEqual({ buttons: [false, false, false], date: true });
      await page.locator("article.item-row").nth(0).hover();
      await expect.poll(() => shown(0)).toEqual({ buttons: [true, true, true], date: false });
      expect(await partBoxes(0)).toEqual(before);

      await page.mouse.move(5, 5);
      await page.locator("article.item-row").nth(1).focus();
      await expect.poll(() => shown(1)).toEqual({ buttons: [true, true, true], date: false });
      expect(await shown(0)).toEqual({ buttons: [false, false, false], date: true });
      expect(await partBoxes(0)).toEqual(before);

      // Focus moving inside the row, or into its menu, keeps them; focus leaving the row hides them.
      await page.keyboard.press("Tab");
      expect(await shown(1)).toEqual({ buttons: [true, true, true], date: false });
      await page.keyboard.press("Shift+F10");
      await page.getByRole("menu").waitFor();
      expect(await shown(1)).toEqual({ buttons: [true, true, true], date: false });
      await page.keyboard.press("Escape");
      await page.getByRole("menu").waitFor({ state: "detached" });
      await page.locator("article.item-row").nth(0).focus();
      await expect.poll(() => shown(1)).toEqual({ buttons: [false, false, false], date: true });
    });

    it("no part of a plain row sets a custom property, nor holds an icon of its hidden buttons", async () => {
      // Each element that sets one gets its own copy of every token of the
      // page, and a scroll builds and drops thousands of rows.
      await open(theme, { items: [{ text: "a plain row", contentType: "text", sourceApp: { id: "org.example.Editor", name: "Editor", iconPng: null } }] });
      await page.mouse.move(5, 5);
      const found = await page.locator("article.item-row").first().evaluate((row) => {
        const parts = [row, ...Array.from(row.querySelectorAll("*"))];
        const setters: string[] = [];
        const visit = (rules: CSSRuleList) => {
          for (const rule of Array.from(rules)) {
            if (rule instanceof CSSStyleRule) {
              const names = Array.from(rule.style).filter((name) => name.startsWith("--"));
              if (names.length > 0 && parts.some((part) => part.matches(rule.selectorText))) setters.push(`${rule.selectorText} { ${names.join(", ")} }`);
            }
            if ("cssRules" in rule) visit((rule as CSSGroupingRule).cssRules);
          }
        };
        for (const sheet of Array.from(document.styleSheets)) visit(sheet.cssRules);
        for (const part of parts) if (part.getAttribute("style")?.includes("--")) setters.push(`${part.className} style="${part.getAttribute("style")}"`);
        return { setters, hiddenIcons: row.querySelectorAll(".row-header-actions svg").length };
      });
      expect(found).toEqual({ setters: [], hiddenIcons: 0 });
    });

    it("every icon on the page draws its glyph's shapes in the text colour", async () => {
      await open(theme, { items: [{ text: "a row with icons", contentType: "text", sourceApp: { id: "org.example.Editor", name: "Editor", iconPng: null } }] });
      await page.locator("article.item-row").first().hover();
      const icons = await page.locator("svg.icon").evaluateAll((svgs) =>
        svgs.map((svg) => ({
          where: `${svg.parentElement?.className ?? ""} > ${svg.getAttribute("class") ?? ""}`,
          shapes: svg.querySelectorAll("path, circle, rect, line, polyline, polygon, ellipse").length,
          painted: getComputedStyle(svg).stroke === getComputedStyle(svg).color,
          hidden: svg.getAttribute("aria-hidden") === "true",
          drawn: svg.getClientRects().length === 0 || svg.getBoundingClientRect().width > 0,
        })),
      );
      expect(icons.length).toBeGreaterThan(3);
      // Every icon has its shapes, painted in the text colour, hidden from assistive technology.
      expect(icons.filter((icon) => !(icon.shapes > 0 && icon.painted && icon.hidden && icon.drawn))).toEqual([]);
    });

    it("ticking a row shows the selection bar and moves no row", async () => {
      await open(theme, { items: Array.from({ length: 12 }, (_, i) => ({ text: `row ${12 - i}`, contentType: "text" })) });
      const before = await rowTops();
      await page.locator("article.item-row >> nth=2 >> input[type=checkbox]").check();
      await page.getByRole("toolbar").waitFor();
      expect(await rowTops()).toEqual(before);
      await page.locator("article.item-row >> nth=2 >> input[type=checkbox]").uncheck();
      await page.getByRole("toolbar").waitFor({ state: "detached" });
      expect(await rowTops()).toEqual(before);
    });

    it("in multi-select mode a press on a one-line row's badge or text ticks the row", async () => {
      await open(theme, { items: Array.from({ length: 4 }, (_, i) => ({ text: `row ${4 - i}`, contentType: "text" })) });
      await page.locator("article.item-row >> nth=0 >> input[type=checkbox]").check();
      await page.getByRole("toolbar").waitFor();
      const ticked = (index: number) => page.locator("article.item-row").nth(index).getByRole("checkbox", { name: "Select item" }).isChecked();
      for (const [index, part] of [[1, ".row-badge"], [2, ".row-content"]] as const) {
        const box = (await page.locator("article.item-row").nth(index).locator(part).first().boundingBox())!;
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        await expect.poll(() => ticked(index), { message: part }).toBe(true);
      }
      // The badge's own press (a type filter) never happened.
      expect(await page.getByRole("button", { name: "Filter by type: Text", pressed: true }).count()).toBe(0);
    });

    it("every control reached by Tab shows a focus ring of 2 px or more in the theme's ring colour", async () => {
      await open(theme, { items: [{ text: "a row to reach", contentType: "text", sourceApp: { id: "org.example.Editor", name: "Editor", iconPng: null } }] });
      const ring = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--color-focus-ring").trim());
      await page.locator("body").focus();
      const seen: Array<{ what: string; ring: boolean }> = [];
      for (let i = 0; i < 14; i++) {
        await page.keyboard.press("Tab");
        const stop = await page.evaluate(async (colour) => {
          const element = document.activeElement as HTMLElement | null;
          if (!element || element === document.body) return null;
          // The ring as drawn once its transitions have run.
          const frameOf = element.closest(".search-field") ?? element;
          await Promise.all(frameOf.getAnimations().map((animation) => animation.finished));
          const style = getComputedStyle(element);
          const probe = document.createElement("span");
          probe.style.color = colour;
          document.body.append(probe);
          const wanted = getComputedStyle(probe).color;
          probe.remove();
          const outline = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2 && style.outlineColor === wanted;
          // A ring drawn as the border and a shadow of the ring's colour (the rows, the search field's box).
          const framed = getComputedStyle(frameOf);
          const shadow = framed.boxShadow.includes(wanted) && framed.borderTopColor === wanted;
          return { what: element.getAttribute("aria-label") ?? element.tagName, ring: outline || shadow };
        }, ring);
        if (stop === null) break;
        seen.push(stop);
      }
      expect(seen.length).toBeGreaterThan(4);
      expect(seen.filter((stop) => !stop.ring)).toEqual([]);
      expect(errors).toEqual([]);
    });
  });
});
