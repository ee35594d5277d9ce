// The chat with selected items in chromium: the history page in the frame
// (the AI harness page: fake host, fake items service, signed in at the
// stand-in, which streams the answers over real HTTP). The request body of
// an all-checked selection, with and without a search; the answer drawn as
// its deltas arrive; a failure mid-stream, or an answer without end cut at
// its bound, keeps the text and shows one toast; a blank message sends nothing, Shift+Enter breaks the line; raw
// HTML in an answer stays text; the list's scroll-to-latest button; closing
// forgets the conversation. Screenshots of an answer in both themes are kept
// as artefacts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, textChunks, type ChatAnswer, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { artefactFolder } from "../../test/artefacts";
import { showTheme } from "../colours";
import { launchChromium, openReadyPage, setAiConsent } from "../harness";

const url = inject("harnessUrl");
const artefacts = artefactFolder("chat");
const ITEMS = [
  { id: "item0000000000000001", text: "alpha note" },
  { id: "item0000000000000002", text: "beta note" },
  { id: "item0000000000000003", text: "gamma list" },
];
const FAILED = "Something went wrong. Please try again later.";

describe.skipIf(!inject("chromium"))("chat with selected items in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
    page = await openReadyPage(browser, `${url}ai/index.html`, { width: 420, height: 640 }, errors, { console: false });
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });
  beforeEach(async () => {
    standin.reset();
    errors.length = 0;
    await setAiConsent(standin.api);
    await page.evaluate((o) => window.aiPage!.open(o), { service: standin.url, token: DEFAULT_TOKEN, items: ITEMS });
  });

  const row = (text: string) => page.getByRole("feed", { name: "Item history" }).getByRole("article", { name: new RegExp(`^${text}`) });
  const toolbar = () => page.getByRole("toolbar");
  const dialog = () => page.getByRole("dialog", { name: "Chat with selected items" });
  const input = () => dialog().getByRole("textbox", { name: "Message the assistant" });
  const sendButton = () => dialog().getByRole("button", { name: "Send message" });
  const assistant = () => dialog().locator('[data-role="assistant"]');
  const toasts = () => page.locator("[data-sonner-toast]");
  const chatRequests = () => (standin.log({ kind: "http", method: "POST" }) as HttpLogEntry[]).filter((entry) => entry.path === "/api/chat");

  /** Ticks the rows named, then opens the chat dialog. */
  async function openChat(rows: string[], { all = false, untick = [] as string[] } = {}) {
    for (const text of rows) await row(text).getByRole("checkbox", { name: "Select item" }).check();
    if (all) await toolbar().getByRole("checkbox", { name: "Select all items" }).check();
    for (const text of untick) await row(text).click();
    await toolbar().getByRole("button", { name: "Chat" }).click();
    await input().waitFor();
  }
  async function say(text: string, answer?: ChatAnswer) {
    if (answer) standin.chat(answer);
    const before = chatRequests().length;
    await input().fill(text);
    await input().press("Enter");
    await expect.poll(() => chatRequests().length).toBe(before + 1);
    return chatRequests().at(-1)!;
  }

  it.each([
    ["without a criterion sends the filter that stands for every item", {}, { search: "*" }],
    ["under a search sends that filter unchanged", { search: "note" }, { search: "note" }],
  ])("all checked %s, with the exclusions and the conversation", async (_name, filter, sentFilter) => {
    await page.evaluate((f) => window.aiPage!.setFilter(f), filter);
    await openChat(["alpha note"], { all: true, untick: ["beta note"] });
    const request = await say("  What do these say?  ");
    expect(request.headers).toMatchObject({ "content-type": "application/json", authorization: `Bearer ${DEFAULT_TOKEN}` });
    const body = request.json as { id: string; messages: Array<{ id: string }> };
    expect(body).toEqual({
      itemIds: [],
      excludedItemIds: [ITEMS[1]!.id],
      filter: sentFilter,
      id: expect.stringMatching(/^[\w-]{21}$/),
      // Sent as typed, spaces and all.
      messages: [{ id: expect.stringMatching(/^[\w-]{21}$/), role: "user", parts: [{ type: "text", text: "  What do these say?  " }] }],
      trigger: "submit-message",
    });
    // Sent as typed, and shown as typed too.
    await expect.poll(() => dialog().locator('[data-role="user"]').textContent()).toBe("  What do these say?  ");
    expect(await input().inputValue()).toBe("");
    expect(errors).toEqual([]);
  });

  it('streams "He" "llo" "!" into "Hello!" as it arrives; the next message carries the whole conversation', async () => {
    await openChat(["alpha note", "gamma list"]);
    const first = await say("Hi", { chunks: textChunks(["He", "llo", "!"]), delayMs: 400 });
    expect((first.json as { itemIds: string[] }).itemIds).toEqual([ITEMS[0]!.id, ITEMS[2]!.id]);
    const seen: string[] = [];
    await expect
      .poll(async () => {
        const text = (await assistant().textContent()) ?? "";
        if (seen.at(-1) !== text) seen.push(text);
        return text;
      }, { timeout: 10_000 })
      .toBe("Hello!");
    // Part of the answer was on screen before the rest of it arrived.
    expect(seen).toEqual(expect.arrayContaining(["He"]));
    const second = await say("And then?");
    const body = second.json as { id: string; messages: unknown[] };
    expect(body.id).toBe((first.json as { id: string }).id);
    expect(body.messages).toEqual([
      { id: expect.any(String), role: "user", parts: [{ type: "text", text: "Hi" }] },
      { id: expect.any(String), role: "assistant", parts: [{ type: "text", text: "Hello!" }] },
      { id: expect.any(String), role: "user", parts: [{ type: "text", text: "And then?" }] },
    ]);
    await expect.poll(() => assistant().nth(1).textContent()).toBe("The stand-in read 3 messages.");
    expect(await toasts().count()).toBe(0);

    for (const theme of ["light", "dark"] as const) {
      await showTheme(page, theme);
      await page.screenshot({ path: join(artefacts, `answer-${theme}.png`) });
    }
    await showTheme(page, "light");
    expect(errors).toEqual([]);
  });

  const partial = textChunks(["Partial answer"]).slice(0, 3);
  it.each([
    ["an error chunk mid-stream", { chunks: [...partial, { type: "error", errorText: "model overloaded" }, { type: "text-delta", id: "x", delta: " more" }] }],
    ["a chunk that fails the schema", { chunks: [...partial, { type: "text-delta", delta: "no id" }] }],
    ["a connection dropped mid-stream", { chunks: partial, destroy: true }],
    ["a line that never ends", { chunks: partial, endless: "line" as const }],
  ])("%s keeps the text that arrived and shows one error toast", async (_name, answer) => {
    await openChat(["alpha note"]);
    await say("Tell me", answer);
    await expect.poll(() => toasts().filter({ hasText: FAILED }).count()).toBe(1);
    expect(await assistant().textContent()).toBe("Partial answer");
    // The conversation goes on.
    await say("Again?");
    await expect.poll(() => assistant().nth(1).textContent()).toBe("The stand-in read 3 messages.");
    expect(await toasts().filter({ hasText: FAILED }).count()).toBe(1);
  });

  it("an error status shows the toast and no answer", async () => {
    await openChat(["alpha note"]);
    await say("Tell me", { error: "Rate limited", status: 429 });
    await expect.poll(() => toasts().filter({ hasText: FAILED }).count()).toBe(1);
    expect(await assistant().count()).toBe(0);
  });

  it("a blank message sends nothing; Shift+Enter breaks the line and Enter sends", async () => {
    await openChat(["alpha note"]);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Message the assistant");
    await input().fill(" \n  ");
    expect(await sendButton().isDisabled()).toBe(true);
    await input().press("Enter");
    expect(await input().inputValue()).toBe(" \n  ");
    await input().fill("");
    await input().pressSequentially("first");
    await input().press("Shift+Enter");
    await input().pressSequentially("second");
    expect(await input().inputValue()).toBe("first\nsecond");
    // Nothing went out while typing.
    await page.waitForTimeout(200);
    expect(chatRequests()).toHaveLength(0);
    await sendButton().click();
    await expect.poll(() => chatRequests().length).toBe(1);
    const body = chatRequests()[0]!.json as { messages: Array<{ parts: Array<{ text: string }> }> };
    expect(body.messages[0]!.parts[0]!.text).toBe("first\nsecond");
  });

  it("raw HTML in an answer renders as inert text; its markdown is drawn", async () => {
    await openChat(["alpha note"]);
    const hostile = '<img src=x onerror="window.chatPwned=1"><script>window.chatPwned=2</script><b>bold</b> and **strong**';
    await say("Show HTML", { chunks: textChunks([hostile]) });
    await assistant().locator("strong").waitFor();
    expect(await assistant().locator("img, script, b").count()).toBe(0);
    expect(await assistant().textContent()).toContain("<b>bold</b>");
    expect(await page.evaluate(() => (window as unknown as { chatPwned?: number }).chatPwned)).toBeUndefined();
  });

  it("the scroll-to-latest button shows away from the end and brings the list back to it", async () => {
    await openChat(["alpha note"]);
    const lines = Array.from({ length: 60 }, (_, i) => `line ${i + 1}`).join("\n\n");
    await say("A long one", { chunks: textChunks([lines]) });
    await assistant().getByText("line 60").waitFor();
    const list = dialog().getByRole("log");
    const latest = dialog().getByRole("button", { name: "Scroll to latest message" });
    const distance = () => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    // The list followed the answer to its end.
    await expect.poll(distance).toBeLessThan(50);
    expect(await latest.count()).toBe(0);
    await list.evaluate((el) => el.scrollTo({ top: el.scrollHeight - el.clientHeight - 80 }));
    await latest.waitFor();
    await list.evaluate((el) => el.scrollTo({ top: el.scrollHeight - el.clientHeight - 30 }));
    await expect.poll(() => latest.count()).toBe(0);
    await list.evaluate((el) => el.scrollTo({ top: 0 }));
    await latest.click();
    await expect.poll(distance).toBeLessThan(50);
    await expect.poll(() => latest.count()).toBe(0);
  });

  it("closing forgets the conversation and the input; reopening starts empty", async () => {
    await openChat(["alpha note"]);
    await say("Remember me", { chunks: textChunks(["slow"]), delayMs: 300 });
    await input().fill("half typed");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.evaluate(() => window.aiPage!.dialogs().chat)).toBe(false);
    await toolbar().getByRole("button", { name: "Chat" }).click();
    await input().waitFor();
    expect(await input().inputValue()).toBe("");
    await page.waitForTimeout(1_500);
    expect(await dialog().locator("[data-role]").count()).toBe(0);
    expect(await toasts().count()).toBe(0);
    // A new conversation has a new id.
    const request = await say("New start");
    expect((request.json as { id: string }).id).not.toBe((chatRequests()[0]!.json as { id: string }).id);
  });
});
