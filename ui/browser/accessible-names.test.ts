// Accessible names in chromium, as a screen reader reads them: the date
// view's fields are "From" and "To" with their side text as a description,
// the feature-request dialog's fields are named by their own labels while the
// heading names the dialog, and a row's menu is named by its button while the
// collection list that takes its place is named "Collections". On each, every
// aria-labelledby names an element that exists.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type Standin } from "../../tools/service-standin/index.js";
import { launchChromium } from "./harness";

const harness = inject("harnessUrl");

/** The ids that aria-labelledby attributes name but no element carries. */
const danglingLabels = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("[aria-labelledby]")]
      .flatMap((element) => element.getAttribute("aria-labelledby")!.split(/\s+/))
      .filter((id) => id !== "" && document.getElementById(id) === null),
  );

/** The names of the elements a description attribute points to, joined. */
const description = (page: Page, selector: string) =>
  page
    .locator(selector)
    .evaluate((element) =>
      (element.getAttribute("aria-describedby") ?? "")
        .split(/\s+/)
        .map((id) => document.getElementById(id)?.textContent ?? "")
        .join(" "),
    );

describe.skipIf(!inject("chromium"))("accessible names in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let page: Page;

  beforeAll(async () => {
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });

  async function load(path: string, ready: string) {
    await page?.context().close();
    const context = await browser.newContext({ viewport: { width: 420, height: 640 }, locale: "en-US" });
    page = await context.newPage();
    await page.addInitScript(
      ({ service, token }) => {
        localStorage.setItem("tessaron.entry", JSON.stringify("local"));
        localStorage.setItem("tessaron.shortcutSetupSkipped", "true");
        window.tessaronServiceUrl = service;
        window.tessaronSessionToken = token;
        window.tessaronFakeOptions = { flags: { featureRequest: true } };
      },
      { service: standin.url, token: DEFAULT_TOKEN },
    );
    await page.goto(new URL(path, harness).href);
    await page.waitForFunction(ready);
  }

  it("the date view's fields are From and To, described by their side text", async () => {
    await load("search/index.html", "window.searchPage !== undefined");
    await page.evaluate(() => window.searchPage!.open({ items: [{ text: "one" }], filter: { range: { since: "2026-05-02T08:00:00.000Z" } } }));
    await page.getByRole("button", { name: /^Filters/ }).click();
    await page.getByRole("button", { name: /^Date range/ }).click();
    const from = page.getByRole("button", { name: "From", exact: true });
    const to = page.getByRole("button", { name: "To", exact: true });
    expect([await from.count(), await to.count()]).toEqual([1, 1]);
    // From has a value, so only To shows the side text.
    expect(await from.getAttribute("aria-describedby")).toBeNull();
    expect(await description(page, "button#filter-date-to")).toBe("default");
    // Edited, the field keeps its name.
    await to.click();
    expect(await page.getByLabel("To", { exact: true }).evaluate((element) => element.tagName)).toBe("INPUT");
    expect(await description(page, "input#filter-date-to")).toBe("default");
    expect(await danglingLabels(page)).toEqual([]);
  });

  it("the feature-request dialog's fields are named by their labels, the dialog by its heading", async () => {
    await load("/", "document.querySelector(\"[data-host='fake']\") !== null");
    await page.getByRole("button", { name: "App menu" }).click();
    await page.getByRole("menuitem", { name: "Request a feature" }).click();
    const dialog = page.getByRole("dialog", { name: "Request a Feature", exact: true });
    await dialog.waitFor();
    expect(await dialog.getByRole("textbox", { name: "What would you like to see?", exact: true }).count()).toBe(1);
    expect(await dialog.getByRole("textbox", { name: "Tell us more", exact: true }).count()).toBe(1);
    expect(await danglingLabels(page)).toEqual([]);
  });

  it("a row's menu is named by its button, and the collection list by what it holds", async () => {
    await load("rows/index.html", "document.body.dataset.ready === 'true'");
    const owned = { id: "work", name: "Work", color: null, icon: null, ownerId: "me", ownerEmail: "me@example.com", visibility: "private" as const, role: "owner" as const, members: [], createdAt: 0, updatedAt: 0 };
    await page.evaluate((collection) => window.rowsPage!.open({ mode: "paste", items: [{ text: "a note" }], collections: [collection] }), owned);
    await page.getByRole("button", { name: "Open item menu" }).click();
    await page.getByRole("menu", { name: "Open item menu", exact: true }).waitFor();
    expect(await danglingLabels(page)).toEqual([]);
    await page.getByRole("menuitem", { name: "Move to collection" }).click();
    const list = page.getByRole("menu", { name: "Collections", exact: true });
    await list.waitFor();
    expect(await list.getByRole("menuitem").allTextContents()).toEqual(["Inbox", "Work"]);
    expect(await danglingLabels(page)).toEqual([]);
  });
});
