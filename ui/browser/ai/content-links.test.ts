// Links in rendered content in chromium (the AI harness page: the frame over
// the fake host, signed in at the stand-in): in a markdown item, an HTML item
// and a chat answer, a press on each kind of link (a web address over https
// and over http, a neutralised javascript address, a relative path, a jump
// inside the page, a mail address) leaves the document where it was, not
// reloaded; only the web addresses reach the host's opener; and in markdown
// the links that cannot open are drawn as their text.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, textChunks, type Standin } from "../../../tools/service-standin/index.js";
import { launchChromium, openReadyPage, setAiConsent } from "../harness";

const url = inject("harnessUrl");

const MARKDOWN = [
  "[web](https://example.com/a)",
  "[plain](http://example.com/b)",
  "[js](javascript:void(0))",
  "[rel](/settings)",
  "[jump](#top)",
  "[mail](mailto:someone@example.com)",
].join(" · ");
const WEB = ["https://example.com/a", "http://example.com/b"];
const TEXT_ONLY = ["js", "rel", "jump", "mail"];

const HTML =
  '<p><a href="https://example.com/h">web</a> <a href="javascript:alert(1)">js</a> <a href="/settings">rel</a> <a href="#top">jump</a></p>';

describe.skipIf(!inject("chromium"))("links in rendered content in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
    page = await openReadyPage(browser, `${url}ai/index.html`, { width: 420, height: 720 }, errors, { console: false });
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });
  beforeEach(async () => {
    standin.reset();
    errors.length = 0;
    await setAiConsent(standin.api);
    await page.evaluate((o) => window.aiPage!.open(o), {
      service: standin.url,
      token: DEFAULT_TOKEN,
      items: [
        { id: "markdownitem00000001", text: MARKDOWN, contentType: "text" as const, subType: "markdown" },
        {
          id: "htmlitem000000000001",
          text: "web js rel jump",
          contentType: "rich_content" as const,
          subType: "html",
          richContent: {
            version: 1,
            platform: "portable",
            textEdited: false,
            assets: [],
            items: [{ formats: [{ type: "public.html", status: "captured", assetId: "h0" }], text: "web js rel jump", html: HTML, images: [], structure: null }],
          },
        },
      ],
    });
    // A mark on the document that a reload or a move to another document would lose.
    await page.evaluate(() => void ((window as unknown as { kept: boolean }).kept = true));
  });

  const opened = async () => (await page.evaluate(() => window.aiPage!.hostCalls("urls.openUrl"))).map(([address]) => address);
  const stayed = () => page.evaluate(() => ({ href: location.href, kept: (window as unknown as { kept?: boolean }).kept === true }));
  const row = (id: string) => page.locator(`[data-item-id="${id}"]`);

  /** Presses each named part inside `within`, by pointer and by Enter where it takes focus; answers what stayed. */
  async function pressEach(within: Locator, names: string[]) {
    const before = await stayed();
    for (const name of names) {
      const part = within.getByText(name, { exact: true });
      await part.click();
      if (await part.evaluate((element) => element.tagName === "A")) {
        await part.focus();
        await page.keyboard.press("Enter");
      }
      expect(await stayed(), name).toEqual(before);
    }
  }

  it("in a markdown item, only the web addresses open, each in the browser; the others are text", async () => {
    const item = row("markdownitem00000001");
    await item.locator(".preview-markdown").getByText("web", { exact: true }).waitFor();
    await pressEach(item, ["web", "plain", ...TEXT_ONLY]);
    // By pointer and by Enter: each web address twice, nothing else.
    expect(await opened()).toEqual([WEB[0], WEB[0], WEB[1], WEB[1]]);
    for (const name of TEXT_ONLY) expect(await item.getByRole("link", { name, exact: true }).count(), name).toBe(0);
    expect(await item.getByRole("link", { name: "web", exact: true }).getAttribute("href")).toBe(WEB[0]);
    expect(errors).toEqual([]);
  });

  it("in an HTML item, only the web address opens; the document stays", async () => {
    const item = row("htmlitem000000000001");
    await item.locator(".preview-html").getByText("web", { exact: true }).waitFor();
    await pressEach(item.locator(".preview-html"), ["web", "js", "rel", "jump"]);
    expect(await opened()).toEqual(["https://example.com/h", "https://example.com/h"]);
  });

  it("in a chat answer, only the web addresses open; the conversation and the document stay", async () => {
    await row("markdownitem00000001").getByRole("checkbox", { name: "Select item" }).check();
    await page.getByRole("toolbar").getByRole("button", { name: "Chat" }).click();
    const dialog = page.getByRole("dialog", { name: "Chat with selected items" });
    const input = dialog.getByRole("textbox", { name: "Message the assistant" });
    await input.waitFor();
    standin.chat({ chunks: textChunks([MARKDOWN]) });
    await input.fill("Links, please");
    await input.press("Enter");
    const answer = dialog.locator('[data-role="assistant"]');
    await answer.getByText("web", { exact: true }).waitFor();
    await pressEach(answer, ["web", "plain", ...TEXT_ONLY]);
    expect(await opened()).toEqual([WEB[0], WEB[0], WEB[1], WEB[1]]);
    expect(await dialog.isVisible()).toBe(true);
    expect(await dialog.getByText("Links, please").count()).toBe(1);
  });
});
