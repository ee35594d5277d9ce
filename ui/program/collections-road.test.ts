// Collections and tags in the real program under Xvfb: a copy made by
// another X11 client is a row in the Inbox; a collection created in the
// collections panel becomes the selected tab, the row's menu moves the copy
// into it, and the tabs switch between the two; the row that slides under
// the still pointer after such a move shows its buttons; a tag added through the
// add-tag dialog shows on the row, and its chip filters the history by it.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { missingTools, ProgramHarness, waitFor } from "./harness.mjs";
import { artefactFolder } from "../test/artefacts";

const harness = new ProgramHarness();
const missing = missingTools(undefined, ["import"]) ?? (harness.peer ? null : "the X11 peer is not built (TESSARON_X11_PEER)");
if (missing) console.log(`SKIPPED: ${missing}`);
const artefacts = artefactFolder("collections-road");

const COPY = "quarterly plan draft";
const OTHER = "lunch order";

interface StoredItem {
  text: string | null;
  collectionId: string | null;
  tags: string[];
}

/** The rows' texts as drawn, and the selected tab's name. */
const VIEW = `return {
  rows: Array.from(document.querySelectorAll('[role="feed"] article.item-row .row-content')).map(function (c) { return c.textContent; }),
  tab: (document.querySelector('[role="tab"][aria-selected="true"] .collection-tab-name') || {}).textContent || null,
  tabs: Array.from(document.querySelectorAll('[role="tab"] .collection-tab-name')).map(function (t) { return t.textContent; }),
};`;

/** Clicks the first element that matches a selector and holds a text. */
const click = (selector: string, text?: string) =>
  harness.execute(
    `var all = Array.from(document.querySelectorAll(${JSON.stringify(selector)}));
     var hit = all.find(function (e) { return ${JSON.stringify(text ?? null)} === null || (e.textContent || '').indexOf(${JSON.stringify(text ?? "")}) >= 0; });
     if (!hit) return false; hit.click(); return true;`,
  );

describe.skipIf(missing !== null)("collections and tags in the real program", () => {
  const view = () => harness.execute(VIEW) as Promise<{ rows: string[]; tab: string | null; tabs: string[] }>;
  const stored = async (text: string) => (await harness.storedItems<StoredItem>()).find((item) => item.text === text);
  const until = (condition: () => unknown | Promise<unknown>, what: string) => waitFor(condition, what, 20_000);
  const hasRow = async (text: string) => (await view()).rows.some((row) => row.includes(text));
  const rowSelector = (text: string) => `[role="feed"] article.item-row[aria-label^=${JSON.stringify(text)}]`;

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    await harness.startOnHistory();
    await harness.untilCopiesAreStored();
    for (const text of [OTHER, COPY]) {
      await harness.offer({ UTF8_STRING: text });
      await until(async () => (await stored(text)) !== undefined, `the copy "${text}"`);
    }
  });
  afterAll(() => harness.stop());

  it("a new collection becomes the selected tab; the row's menu moves a copy into it; the tabs switch between them", async () => {
    await until(async () => (await view()).tab === "Inbox" && (await hasRow(COPY)), "the copy in the Inbox");
    expect(await click('button[aria-label="New collection"]')).toBe(true);
    await harness.waitInPage("document.activeElement && document.activeElement.getAttribute('aria-label') === 'Collection name'", "the name field");
    harness.type("plans");
    harness.press("Return");
    await until(async () => (await view()).tab === "plans", "the new collection's tab");
    // The dialog closes in a render of its own, which may come a moment after the tab's.
    await harness.waitInPage("document.querySelector('[role=\"dialog\"][aria-label=\"Collections\"]') === null", "the dialog to close");
    await until(async () => !(await hasRow(COPY)), "an empty collection");

    expect(await click('[role="tab"]', "Inbox")).toBe(true);
    await until(() => hasRow(COPY), "the Inbox's rows");
    expect(await click(`${rowSelector(COPY)} button[aria-label="Open item menu"]`)).toBe(true);
    expect(await click('[role="menuitem"]', "Move to collection")).toBe(true);
    expect(await click('[role="group"][aria-label="Collections"] button', "plans")).toBe(true);
    await until(async () => (await stored(COPY))?.collectionId !== null, "the stored move");
    await until(async () => !(await hasRow(COPY)) && (await hasRow(OTHER)), "the copy gone from the Inbox");

    expect(await click('[role="tab"]', "plans")).toBe(true);
    await until(async () => (await hasRow(COPY)) && !(await hasRow(OTHER)), "the copy in its collection");
    await harness.screenshotPanel(join(artefacts, "collection-tab.png"));
  });

  it("the row that slides under the still pointer after a move through the row's menu shows its buttons over its date", async () => {
    expect(await click('[role="tab"]', "Inbox")).toBe(true);
    for (const text of ["moved aside 1", "moved aside 2", "moved aside 3"]) {
      await harness.offer({ UTF8_STRING: text });
      await until(async () => (await stored(text)) !== undefined, `the copy "${text}"`);
    }
    await until(() => hasRow("moved aside 3"), "the newest copy's row");
    // Every press through XTest, on the first element of a selector that holds a text,
    // so that the pointer rests where the last press left it.
    const press = async (selector: string, text = "") => {
      const marked = await harness.execute(
        `document.querySelectorAll('[data-pressed-here]').forEach(function (e) { e.removeAttribute('data-pressed-here'); });
         var hit = Array.from(document.querySelectorAll(${JSON.stringify(selector)})).find(function (e) { return (e.textContent || '').indexOf(${JSON.stringify(text)}) >= 0; });
         if (!hit) return false; hit.setAttribute('data-pressed-here', ''); return true;`,
      );
      expect(marked, `${selector} ${text}`).toBe(true);
      await harness.clickAtRest("[data-pressed-here]");
    };
    await press(`${rowSelector("moved aside 3")} button[aria-label="Open item menu"]`);
    await press('[role="menuitem"]', "Move to collection");
    await press('[role="group"][aria-label="Collections"] button', "plans");
    await until(async () => (await stored("moved aside 3"))?.collectionId !== null, "the stored move");
    await until(async () => !(await hasRow("moved aside 3")), "the moved row gone from the Inbox");
    const under = () =>
      harness.execute(`var row = document.querySelector('.item-row:hover'); if (!row) return null;
        return { icons: row.querySelectorAll('.row-header-actions svg').length, meta: getComputedStyle(row.querySelector('.row-meta')).visibility };`) as Promise<{ icons: number; meta: string } | null>;
    await until(async () => (await under()) !== null, "a row under the pointer");
    await until(async () => ((await under())?.icons ?? 0) > 0, "the buttons of the row under the pointer");
    expect((await under())?.meta).toBe("hidden");
  });

  it("a tag added through the dialog shows on the row, and its chip filters the history by it", async () => {
    expect(await click('[role="tab"]', "Inbox")).toBe(true);
    await until(() => hasRow(OTHER), "the Inbox's rows");
    expect(await click(`${rowSelector(OTHER)} button[aria-label="Add new tag"]`)).toBe(true);
    await harness.waitInPage("document.activeElement && document.activeElement.getAttribute('placeholder') === 'Create a new tag'", "the tag field");
    harness.type("food");
    harness.press("Return");
    await until(async () => (await stored(OTHER))?.tags.includes("food"), "the stored tag");
    await until(
      () => harness.execute(`return !!document.querySelector(${JSON.stringify(`${rowSelector(OTHER)} button[aria-label="Filter by tag: food"]`)});`),
      "the tag's chip",
    );
    expect(await harness.execute("return document.getElementById('new-tag-dialog').open;")).toBe(false);

    expect(await click(`${rowSelector(OTHER)} button[aria-label="Filter by tag: food"]`)).toBe(true);
    await until(async () => (await view()).rows.length === 1 && (await hasRow(OTHER)), "only the tagged copy");
    expect(await harness.execute(`return document.querySelector(${JSON.stringify(`${rowSelector(OTHER)} button[aria-label="Filter by tag: food"]`)}).getAttribute('aria-pressed');`)).toBe("true");
    await harness.screenshotPanel(join(artefacts, "tag-filter.png"));
  });
});
