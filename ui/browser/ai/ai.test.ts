// The AI actions in chromium, on the fake host and the fake items service
// with the service client talking to the stand-in over real HTTP: a
// double-clicked action sends one request, and a second run while the first
// is under way none; the derived item is stored with its kind and source and
// brought to the top; a 403 after consent was revoked elsewhere opens the
// consent dialog, which allows AI features again; a result a filter hides is
// told once by the "created" toast with Open after 3 s, which shows it in the source view;
// a dropped connection is told by the action's own failure text.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { launchChromium, openReadyPage, setAiConsent } from "../harness";

const url = inject("harnessUrl");
const SOURCE = "srcitem0000000000001";
const OTHER = "srcitem0000000000002";

describe.skipIf(!inject("chromium"))("AI actions in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
    page = await openReadyPage(browser, `${url}ai/index.html`, { width: 360, height: 620 }, errors, { console: false });
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });
  beforeEach(() => {
    standin.reset();
    errors.length = 0;
  });

  const consent = (method: "POST" | "DELETE") => setAiConsent(standin.api, method === "POST");
  const open = async () => {
    await page.evaluate(
      (o) => window.aiPage!.open(o),
      { service: standin.url, token: DEFAULT_TOKEN, items: [{ id: SOURCE, text: "alpha note" }, { id: OTHER, text: "beta note" }] },
    );
  };
  const row = (name: RegExp) => page.getByRole("feed", { name: "Item history" }).getByRole("article", { name });
  const requests = (path: string) => (standin.log({ kind: "http" }) as HttpLogEntry[]).filter((entry) => entry.path === path && entry.method === "POST");
  const menuEntry = async (rowName: RegExp, entry: string) => {
    await row(rowName).getByRole("button", { name: "Open item menu" }).click();
    const item = page.getByRole("menuitem", { name: entry });
    await expect.poll(() => item.isEnabled()).toBe(true);
    return item;
  };

  it("a double-clicked Rephrase sends one request; the result is stored with its kind and source", async () => {
    await consent("POST");
    await open();
    await (await menuEntry(/^alpha note/, "Rephrase")).dblclick();
    // The stand-in rephrases the synced copy, or names the item until it has one.
    await row(/^Rephrased: /).waitFor();
    expect(requests("/api/rephrase").map((r) => r.json)).toEqual([{ itemId: SOURCE }]);
    const created = await page.evaluate(() => window.aiPage!.created());
    expect(created).toEqual([
      expect.objectContaining({ source: "manual", text: expect.stringMatching(/^Rephrased: /), derivationKind: "rephrased", sourceItemId: SOURCE }),
    ]);
    const resultId = created[0]!.id as string;
    expect(await page.evaluate(() => window.aiPage!.storedIds())).toEqual([resultId, SOURCE, OTHER]);
    expect(errors).toEqual([]);
  });

  it("a second run while the first is under way sends nothing more; the status shows once; the result takes the focus from its source's row", async () => {
    await consent("POST");
    await open();
    standin.script({ method: "POST", path: "/api/rephrase", delayMs: 1500, json: { item: { id: "slowresult0000000001", source: "manual", text: "slow", contentType: "text", derivationKind: "rephrased", sourceItemId: SOURCE } } });
    await (await menuEntry(/^alpha note/, "Rephrase")).click();
    const status = row(/^alpha note/).getByRole("status");
    await expect.poll(() => status.textContent()).toBe("Rephrasing…");
    await (await menuEntry(/^alpha note/, "Rephrase")).click();
    await expect.poll(() => status.textContent()).toBe("Rephrasing…");
    await row(/^slow/).waitFor();
    expect(requests("/api/rephrase")).toHaveLength(1);
    expect(await status.count()).toBe(0);
    // Focus went back to the source's menu button: the result at the top takes it.
    const focusedItem = () => page.evaluate(() => document.activeElement?.closest("[data-item-id]")?.getAttribute("data-item-id"));
    await expect.poll(focusedItem).toBe("slowresult0000000001");
    const first = await page.locator("[data-item-id]").first().getAttribute("data-item-id");
    expect(first).toBe("slowresult0000000001");
  });

  it("an action whose connection drops is told by the action's own failure text, never the browser's", async () => {
    await consent("POST");
    await open();
    // The browser sends a request again when a kept-alive connection closes
    // unanswered: every attempt is dropped.
    standin.script({ method: "POST", path: "/api/rephrase", times: 10, destroy: true });
    await (await menuEntry(/^alpha note/, "Rephrase")).click();
    await page.getByText("That request could not be completed. Try again.").waitFor();
    expect(await page.getByText("Failed to fetch").count()).toBe(0);
    expect(await row(/^alpha note/).getByRole("status").count()).toBe(0);
  });

  it("a 403 after consent was revoked elsewhere opens the consent dialog; allowing there grants the reported version", async () => {
    await consent("POST");
    await open();
    const rephrase = await menuEntry(/^alpha note/, "Rephrase");
    await consent("DELETE");
    await rephrase.click();
    const dialog = page.getByRole("dialog", { name: "Allow AI features" });
    await dialog.waitFor();
    expect(await page.locator("#ai-consent-dialog").getAttribute("open")).not.toBeNull();
    expect(requests("/api/rephrase").map((r) => r.json)).toEqual([{ itemId: SOURCE }]);
    await dialog.getByRole("button", { name: "Allow AI features" }).click();
    await dialog.waitFor({ state: "hidden" });
    expect(requests("/api/ai-consent").filter((r) => r.method === "POST").at(-1)!.json).toEqual({ version: "1" });
    expect(await page.evaluate(() => window.aiPage!.dialogs().aiConsent)).toBe(false);
  });

  it("a result the filter hides is told once, after 3 s, by the created toast with Open", async () => {
    await consent("POST");
    await open();
    standin.script({
      method: "POST",
      path: "/api/translate",
      json: { item: { id: "translated00000000001", source: "manual", text: "Notiz auf Deutsch", contentType: "text", derivationKind: "translated_text", sourceItemId: SOURCE, sourceLanguage: "en", targetLanguage: "de" } },
    });
    await page.evaluate(() => window.aiPage!.setFilter({ search: "alpha" }));
    await row(/^alpha note/).waitFor();
    await expect.poll(() => row(/^beta note/).count()).toBe(0);
    await (await menuEntry(/^alpha note/, "Translate")).click();
    await page.getByRole("searchbox", { name: "Search language" }).fill("de");
    const started = Date.now();
    await page.getByRole("menuitem", { name: /de$/ }).click();
    const toast = page.getByText("Translated item created");
    await toast.waitFor({ timeout: 6000 });
    expect(Date.now() - started).toBeGreaterThanOrEqual(2900);
    expect(await page.getByRole("button", { name: "Open", exact: true }).count()).toBe(1);
    await page.waitForTimeout(1500);
    expect(await page.getByText("Translated item created").count()).toBe(1);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    const created = await page.evaluate(() => window.aiPage!.created());
    expect(created[0]).toMatchObject({ derivationKind: "translated_text", targetLanguage: "de", sourceItemId: SOURCE });
    // Open shows the result in the source view, which takes the shared request.
    await expect.poll(() => page.locator("dialog#source-view-dialog[open] .source-view-body").innerText()).toContain("Notiz auf Deutsch");
    expect(await page.evaluate(() => window.aiPage!.dialogs().sourceViewItemId)).toBeNull();
  });

  it("a link row's preview is asked through the maker's service only with consent, and shows the answer's image", async () => {
    const link = { id: "linkitem000000000001", text: "https://example.com/page", contentType: "link" as const };
    const openWith = () =>
      page.evaluate((o) => window.aiPage!.open(o), { service: standin.url, token: DEFAULT_TOKEN, items: [link] });
    await openWith();
    await row(/^https:\/\/example\.com\/page/).waitFor();
    await page.waitForTimeout(300);
    expect(requests("/api/parse/link")).toEqual([]);
    expect(await page.locator(".preview-link").count()).toBe(0);

    await consent("POST");
    await openWith();
    const image = row(/^https:\/\/example\.com\/page/).getByRole("img", { name: "example.com" });
    await image.waitFor({ state: "attached" });
    expect(await image.getAttribute("src")).toBe("https://example.com/preview.png");
    expect(requests("/api/parse/link").map((r) => r.json)).toEqual([{ url: "https://example.com/page" }]);
  });
});
