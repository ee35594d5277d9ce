// History rows in chromium over the fake items service: keyboard picking in
// paste and copy modes sends the native replay commands with their
// arguments (a held key once), and a viewer's row in a shared collection
// offers neither edit nor delete; a row that slides under a still pointer
// shows its buttons at once; the menu opens by key and by right click
// inside the window, a press outside it only closes it, and its language
// list stays open when it replaces the menu's entries; a code line wider
// than its row makes the block a tab stop that a press still picks through;
// rows whose rich content is of a shape or version the interface cannot
// read are drawn from their text (or as unavailable), paste that text and
// are deleted, without an error.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchChromium, openReadyPage } from "../harness";
import { expectButtonsOverDateUnderPointer } from "./still-pointer";
import { UNREADABLE_RICH_SHAPES } from "../../src/testing/rich-shapes";
import type { RowsPageOptions } from "./page";

const url = inject("harnessUrl");

const shared = (id: string, role: "owner" | "editor" | "viewer") => ({
  id,
  name: `${id} list`,
  color: null,
  icon: null,
  ownerId: "someone-else",
  ownerEmail: "owner@example.com",
  visibility: "shared" as const,
  role,
  members: [],
  createdAt: 0,
  updatedAt: 0,
});

describe.skipIf(!inject("chromium"))("history rows in chromium", () => {
  let browser: Browser;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    browser = await launchChromium();
    page = await openReadyPage(browser, `${url}rows/index.html`, { width: 460, height: 700 }, errors);
  });
  afterAll(async () => {
    await browser?.close();
  });

  async function open(options: RowsPageOptions) {
    errors.length = 0;
    await page.evaluate((o) => window.rowsPage!.open(o), options);
  }
  const commands = () => page.evaluate(() => window.rowsPage!.commands());
  const row = (name: RegExp) => page.getByRole("article", { name });

  it("Enter in paste mode selects the item as plain text, once for a held key, then hides the panel", async () => {
    await open({ mode: "paste", items: [{ text: "first copy" }, { text: "second copy" }] });
    await row(/^second copy/).focus();
    await page.keyboard.down("Enter");
    await page.keyboard.down("Enter");
    await page.keyboard.up("Enter");
    await expect.poll(commands).toEqual([
      ["select_clipboard_item", { copiedContent: { text: "second copy", image: null, richContent: null, localAssets: {} }, mode: "text" }],
      ["hide_window", null],
    ]);
    await row(/^first copy/).focus();
    await page.keyboard.press("Space");
    await expect.poll(async () => (await commands()).length).toBe(4);
    expect((await commands())[2]).toEqual([
      "select_clipboard_item",
      { copiedContent: { text: "first copy", image: null, richContent: null, localAssets: {} }, mode: "text" },
    ]);
    expect(errors).toEqual([]);
  });

  it("Space in copy mode recopies the item, a fenced block without its fences, and tells it was copied", async () => {
    await open({ mode: "copy", items: [{ text: "```js\nlet a = 1;\n```", contentType: "code", subType: "js" }] });
    const picked = row(/Press Enter or Space to copy$/);
    await picked.focus();
    await page.keyboard.press("Space");
    await expect.poll(commands).toEqual([
      ["recopy_clipboard_item", { copiedContent: { text: "let a = 1;", image: null, richContent: null, localAssets: {} }, mode: "text" }],
    ]);
    await expect.poll(() => page.evaluate(() => window.rowsPage!.toasts())).toEqual(["success: Copied to clipboard"]);
    // A key on the row's own controls picks nothing.
    await picked.getByRole("checkbox", { name: "Select item" }).focus();
    await page.keyboard.press("Enter");
    expect(await commands()).toHaveLength(1);
  });

  it.each([
    ["its delete button", async () => row(/^first copy/).getByRole("button", { name: "Delete item" }).click()],
    [
      "an entry of its menu, over the rows",
      async () => {
        await row(/^first copy/).getByRole("button", { name: "Open item menu" }).click();
        await page.getByRole("menuitem", { name: "Delete" }).click();
      },
    ],
    [
      "its menu's entry, when the list is drawn anew",
      async () => {
        await row(/^first copy/).getByRole("button", { name: "Open item menu" }).click();
        await page.getByRole("menuitem", { name: "Delete" }).click();
        // Every row drawn again under the pointer, as a list read anew draws them.
        await open({ mode: "copy", items: [{ text: "second copy" }, { text: "third copy" }, { text: "fourth copy" }] });
      },
    ],
  ])("a row that slides under a still pointer after a press on %s shows its buttons over its date at once", async (_name, press) => {
    await open({ mode: "copy", items: [{ text: "first copy" }, { text: "second copy" }, { text: "third copy" }, { text: "fourth copy" }] });
    // The press leaves the pointer still; a row below takes the place of the
    // one that went.
    await press();
    await expect.poll(() => row(/^first copy/).count()).toBe(0);
    await expectButtonsOverDateUnderPointer(page, 2);
    expect(errors).toEqual([]);
  });

  it("a viewer's row in a shared collection offers neither edit nor delete; an editor's offers both", async () => {
    await open({
      mode: "paste",
      allFlags: true,
      items: [{ text: "viewed copy", collectionId: "team" }, { text: "edited copy", collectionId: "crew" }],
      collections: [shared("team", "viewer"), shared("crew", "editor")],
    });
    const viewed = row(/^viewed copy/);
    const edited = row(/^edited copy/);
    await expect.poll(() => edited.getByRole("button", { name: "Delete item" }).count()).toBe(1);
    expect(await viewed.getByRole("button", { name: "Delete item" }).count()).toBe(0);

    await viewed.focus();
    await page.keyboard.press("Shift+F10");
    const menu = page.getByRole("menu");
    await menu.waitFor();
    expect(await menu.getByRole("menuitem").allTextContents()).toEqual(["Copy", "Save"]);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });

    const box = (await edited.boundingBox())!;
    await page.mouse.click(box.x + box.width - 20, box.y + 20, { button: "right" });
    await menu.waitFor();
    expect(await menu.getByRole("menuitem").allTextContents()).toEqual(["Copy", "Edit", "Save", "Delete"]);
    const placed = (await menu.boundingBox())!;
    const viewport = page.viewportSize()!;
    expect(placed.x).toBeGreaterThanOrEqual(8);
    expect(placed.x + placed.width).toBeLessThanOrEqual(viewport.width - 8 + 0.5);
    await page.mouse.click(5, viewport.height - 5);
    await menu.waitFor({ state: "detached" });
    expect(await commands()).toEqual([]);
    expect(errors).toEqual([]);
  });

  it("a press on another row that closes an open menu only closes it: no paste, no menu of its own; the next press pastes", async () => {
    await open({ mode: "paste", items: [{ text: "first copy" }, { text: "second copy" }] });
    const menu = page.getByRole("menu");
    const other = row(/^first copy/).locator(".row-content");
    for (const button of ["left", "right"] as const) {
      await row(/^second copy/).getByRole("button", { name: "Open item menu" }).click();
      await menu.waitFor();
      await other.click({ button });
      await menu.waitFor({ state: "detached" });
    }
    await other.click();
    await expect.poll(commands).toEqual([
      ["select_clipboard_item", { copiedContent: { text: "first copy", image: null, richContent: null, localAssets: {} }, mode: "text" }],
      ["hide_window", null],
    ]);
    expect(await menu.count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("the language list takes the menu's place and stays open for the search", async () => {
    await open({ mode: "paste", allFlags: true, signedIn: true, aiConsent: true, items: [{ text: "bonjour" }] });
    const target = row(/^bonjour/);
    await target.getByRole("button", { name: "Open item menu" }).click();
    await page.getByRole("menuitem", { name: "Translate" }).click();
    const search = page.getByRole("searchbox", { name: "Search language" });
    await search.waitFor();
    await expect.poll(() => search.evaluate((element) => element === document.activeElement)).toBe(true);
    await page.keyboard.type("sv");
    expect(await page.getByRole("menu").getByRole("menuitem").allTextContents()).toEqual(["🇸🇪 sv"]);
  });

  it("rows of rich content it cannot read show and paste their text, and go when deleted", async () => {
    await open({
      mode: "paste",
      items: [
        ...UNREADABLE_RICH_SHAPES.map(([name, richContent]) => ({ text: `kept: ${name}`, richContent, contentType: "rich_content" as const })),
        { text: null, richContent: { version: 99 }, contentType: "rich_content" },
      ],
    });
    const content = (name: RegExp) => row(name).locator(".row-content").textContent();
    for (const [name] of UNREADABLE_RICH_SHAPES) {
      const text = `kept: ${name}`;
      await expect.poll(() => content(new RegExp(`^${text}`))).toBe(text);
      await row(new RegExp(`^${text}`)).focus();
      await page.keyboard.press("Enter");
      await expect.poll(async () => (await commands()).at(-2)).toEqual([
        "select_clipboard_item",
        { copiedContent: { text, image: null, richContent: null, localAssets: {} }, mode: "text" },
      ]);
    }
    expect(await content(/^Item, /)).toBe("Native content preserved; preview unavailable");

    await row(/^Item, /).getByRole("button", { name: "Delete item" }).click();
    await row(/^kept: a number/).getByRole("button", { name: "Delete item" }).click();
    await expect.poll(() => page.getByRole("article").count()).toBe(UNREADABLE_RICH_SHAPES.length - 1);
    expect(await row(/^kept: a number/).count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("a code block wider than its row is a tab stop to scroll by key; a press on it picks the row", async () => {
    const wide = `const kept = formats.filter((format) => format.status === "captured" && format.assetId !== null && format.type.length > 0);`;
    await open({
      mode: "paste",
      items: [
        { text: wide, contentType: "code", subType: "js" },
        { text: "let a = 1;", contentType: "code", subType: "js" },
      ],
    });
    const block = (name: RegExp) => row(name).locator("pre[data-language='javascript']");
    await expect.poll(() => block(/^let a = 1;/).count()).toBe(1);
    await expect.poll(() => block(/^const kept/).getAttribute("tabindex")).toBe("0");
    expect(await block(/^let a = 1;/).getAttribute("tabindex")).toBeNull();
    await block(/^const kept/).focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => block(/^const kept/).evaluate((element) => element.scrollLeft)).toBeGreaterThan(0);
    expect(await commands()).toEqual([]);
    await block(/^const kept/).click();
    await expect.poll(async () => (await commands())[0]?.[0]).toBe("select_clipboard_item");
    expect(errors).toEqual([]);
  });
});
