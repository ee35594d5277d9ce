// The history panel's dialogs, drop-in and update notice in chromium over
// the fake native items and the service stand-in: a file and a text dragged
// onto the page (drag events with a real DataTransfer) show the overlay and
// become stored items through the desktop host's drop road and the capture
// road, while a drop with nothing to save (empty files) is refused with why
// and stores nothing; a required update replaces the page, an optional one
// sits below the list; the delete dialog deletes the checked items; a manual
// item is created. Screenshots of the overlay, the dialogs and the notices are kept
// as artefacts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, JSHandle, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type Standin } from "../../../tools/service-standin/index.js";
import { launchChromium, openReadyPage } from "../harness";
import type { HistoryDialogsOptions } from "./page";
import { artefactFolder } from "../../test/artefacts";

const url = inject("harnessUrl");
const artefacts = artefactFolder("history-dialogs");

describe.skipIf(!inject("chromium"))("the history dialogs in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
    page = await openReadyPage(browser, `${url}history-dialogs/index.html`, { width: 420, height: 560 }, errors, { console: false });
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });
  beforeEach(() => {
    standin.reset();
    errors.length = 0;
  });

  async function open(options: Partial<HistoryDialogsOptions> = {}) {
    const full: HistoryDialogsOptions = { items: ["first copy", "second copy", "third copy"], service: standin.url, ...options };
    await page.evaluate((o) => window.historyDialogsPage!.open(o), full);
  }
  const stored = () => page.evaluate(() => window.historyDialogsPage!.stored());
  const created = () => page.evaluate(() => window.historyDialogsPage!.created());
  const overlay = () => page.getByRole("status").filter({ hasText: "Drop items to save them" });

  /** Drags `transfer` onto the list as the browser would: into the page, over a row, then a drop on it. */
  async function dragOnto(transfer: JSHandle<DataTransfer>, { shoot }: { shoot?: string } = {}) {
    await page.dispatchEvent("main", "dragenter", { dataTransfer: transfer });
    await page.dispatchEvent("li >> nth=0", "dragenter", { dataTransfer: transfer });
    await page.dispatchEvent("main", "dragleave", { dataTransfer: transfer });
    // The page takes the drop: its dragover is cancelled. (Chromium keeps the
    // drop effect only on a drag of its own; jsdom's tests read it.)
    const taken = await page.evaluate(
      (data) => !document.querySelector("li")!.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: data })),
      transfer,
    );
    expect(taken).toBe(true);
    await overlay().waitFor();
    if (shoot) await page.screenshot({ path: join(artefacts, shoot) });
    await page.dispatchEvent("li >> nth=0", "drop", { dataTransfer: transfer });
    expect(await overlay().count()).toBe(0);
  }

  it("a dragged file shows the overlay and becomes a stored file item, staged on the way", async () => {
    await open();
    const transfer = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.items.add(new File(["meeting notes"], "notes.txt", { type: "text/plain" }));
      return data;
    });
    await dragOnto(transfer, { shoot: "drop-overlay.png" });
    await page.getByText("Saved the dropped content").waitFor();
    await page.getByRole("list", { name: "Item history" }).getByText("(files)").waitFor();
    const [item] = await created();
    expect(item).toMatchObject({ source: "clipboard", contentType: "files", files: [{ name: "notes.txt", mimeType: "text/plain", byteLength: 13 }] });
    expect(await page.evaluate(() => window.historyDialogsPage!.staged())).toHaveLength(1);
    expect(errors).toEqual([]);
  });

  it("dragged text shows the overlay and becomes a stored text item", async () => {
    await open();
    const transfer = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "words from another window");
      return data;
    });
    await dragOnto(transfer);
    await page.getByRole("list", { name: "Item history" }).getByText("words from another window").waitFor();
    expect(await created()).toMatchObject([{ text: "words from another window", contentType: null }]);
    expect((await stored())[0]!.text).toBe("words from another window");
    expect(await page.evaluate(() => window.historyDialogsPage!.staged())).toEqual([]);
  });

  it.each([
    ["an empty file", [0], "There is no supported content to save"],
    ["an empty file and one too large to keep", [0, 8_388_609], "Not saved: 1 file too large (8 MB per file, 32 MB per copy)"],
  ])("a drop of %s saves nothing and says why", async (_name, sizes, refusal) => {
    await open();
    const transfer = await page.evaluateHandle((lengths) => {
      const data = new DataTransfer();
      lengths.forEach((length, index) => data.items.add(new File([new Uint8Array(length)], `dropped-${index}.txt`, { type: "text/plain" })));
      return data;
    }, sizes);
    await dragOnto(transfer);
    const toasts = page.locator("[data-sonner-toast]");
    await toasts.first().waitFor();
    // The refusal alone: no success toast, no item, no staged file.
    expect(await toasts.allTextContents()).toEqual([refusal]);
    expect(await created()).toEqual([]);
    expect(await page.evaluate(() => window.historyDialogsPage!.staged())).toEqual([]);
    expect((await stored()).map((item) => item.text)).toEqual(["first copy", "second copy", "third copy"]);
  });

  it("a required update replaces the page; an optional one sits below the list", async () => {
    standin.script({
      method: "GET",
      path: "/api/check-updates",
      json: { update: { required: true, message: "This version can no longer sync. **Update** to keep going." } },
    });
    await open({ token: DEFAULT_TOKEN, capabilities: { appUpdates: true } });
    await page.getByRole("heading", { name: "Update Required" }).waitFor();
    await page.locator(".update-notice strong", { hasText: "Update" }).waitFor();
    expect(await page.getByRole("list", { name: "Item history" }).count()).toBe(0);
    await page.screenshot({ path: join(artefacts, "update-required.png") });

    standin.script({ method: "GET", path: "/api/check-updates", json: { update: { required: false } } });
    await open({ token: DEFAULT_TOKEN, capabilities: { appUpdates: true } });
    await page.getByRole("heading", { name: "Update Required" }).waitFor();
    await page.getByText("A new version of the app is available").waitFor();
    const listed = await page.getByRole("list", { name: "Item history" }).boundingBox();
    const notice = await page.locator(".update-notice").boundingBox();
    expect(notice!.y).toBeGreaterThan(listed!.y + listed!.height - 1);
    await page.screenshot({ path: join(artefacts, "update-optional.png") });
  });

  it("the delete dialog deletes the checked items", async () => {
    await open();
    await page.getByLabel("first copy").check();
    await page.getByLabel("third copy").check();
    await page.getByRole("button", { name: "Delete selected" }).click();
    const dialog = page.locator("#delete-items-confirm-dialog");
    await dialog.getByText("Are you sure you want to delete 2 items? This action cannot be undone.").waitFor();
    await page.screenshot({ path: join(artefacts, "delete-dialog.png") });
    await dialog.getByRole("button", { name: "Delete" }).click();
    await dialog.waitFor({ state: "hidden" });
    await expect.poll(async () => (await stored()).map((item) => item.text)).toEqual(["second copy"]);
    expect(await page.getByRole("list", { name: "Item history" }).getByRole("listitem").allTextContents()).toEqual(["second copy"]);
  });

  it("the delete dialog counts every matching item in all-checked mode and deletes them", async () => {
    await open();
    await page.getByRole("button", { name: "Select all" }).click();
    await page.getByLabel("second copy").uncheck();
    await page.getByRole("button", { name: "Delete selected" }).click();
    const dialog = page.locator("#delete-items-confirm-dialog");
    await dialog.getByText("Are you sure you want to delete 2 items? This action cannot be undone.").waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await dialog.waitFor({ state: "hidden" });
    await expect.poll(async () => (await stored()).map((item) => item.text)).toEqual(["second copy"]);
  });

  it("the manual-item dialog creates a typed manual item", async () => {
    await open();
    await page.getByRole("button", { name: "New item" }).click();
    const field = page.getByLabel("Text");
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type("https://example.com/docs");
    await page.screenshot({ path: join(artefacts, "manual-dialog.png") });
    await page.getByRole("button", { name: "Create" }).click();
    await page.locator("#manual-item-dialog").waitFor({ state: "hidden" });
    expect(await created()).toEqual([
      { id: expect.stringMatching(/^[\w-]{21}$/), source: "manual", text: "https://example.com/docs", contentType: "link", subType: null },
    ]);
    await page.getByRole("list", { name: "Item history" }).getByText("https://example.com/docs").waitFor();
  });
});
