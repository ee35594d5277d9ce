// Toasts over an open modal dialog in chromium, in both themes: a failed chat
// answer's toast, shown while the chat dialog is open (the AI harness page:
// the frame over the fake host, signed in at the stand-in), is what a hit
// test finds at its centre and at both ends of its text, drawn at full
// opacity and able to take focus; a lasting toast stays on
// top as the dialog closes and opens again.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { showTheme } from "../colours";
import { launchChromium, openReadyPage, settled, setAiConsent } from "../harness";

const url = inject("harnessUrl");
const FAILED = "Something went wrong. Please try again later.";
const LASTING = "A notice that stays until it is dismissed";

describe.skipIf(!inject("chromium"))("toasts over an open dialog in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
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
    await page.evaluate((o) => window.aiPage!.open(o), {
      service: standin.url,
      token: DEFAULT_TOKEN,
      items: [{ id: "item0000000000000001", text: "alpha note" }],
    });
  });

  const dialog = () => page.getByRole("dialog", { name: "Chat with selected items" });
  const toast = () => page.locator("[data-sonner-toast]").filter({ hasText: FAILED });

  /** Whether a toast is what the pointer meets at its centre and at both ends of its text, drawn opaque and able to take focus. */
  const onTop = (shown: Locator) =>
    settled(page, () =>
      shown.evaluate((element) => {
        const text = element.querySelector("[data-title]")!;
        const box = element.getBoundingClientRect();
        const line = text.getBoundingClientRect();
        const y = line.top + line.height / 2;
        const points: Array<[number, number]> = [
          [box.left + box.width / 2, box.top + box.height / 2],
          [line.left + 2, y],
          [line.right - 2, y],
        ];
        return {
          hits: points.map(([x, at]) => element.contains(document.elementFromPoint(x, at))),
          opacity: getComputedStyle(element).opacity,
          // A toast takes focus; outside an open modal dialog nothing can.
          focusable: ((element as HTMLElement).focus(), document.activeElement === element),
        };
      }),
    );
  const readable = { hits: [true, true, true], opacity: "1", focusable: true };

  async function failedAnswer() {
    await page.getByRole("checkbox", { name: "Select item" }).first().check();
    await page.getByRole("toolbar").getByRole("button", { name: "Chat" }).click();
    const input = dialog().getByRole("textbox", { name: "Message the assistant" });
    await input.waitFor();
    standin.chat({ error: "Rate limited", status: 429 });
    await input.fill("Tell me");
    await input.press("Enter");
    await expect.poll(() => (standin.log({ kind: "http", method: "POST" }) as HttpLogEntry[]).some((entry) => entry.path === "/api/chat")).toBe(true);
    await toast().waitFor();
  }

  it.each(["light", "dark"] as const)("in the %s theme a failed answer's toast lies above the chat dialog", async (theme) => {
    await showTheme(page, theme);
    await failedAnswer();
    expect(await dialog().isVisible()).toBe(true);
    expect(await onTop(toast())).toEqual(readable);
    expect(errors).toEqual([]);
  });

  it("a toast stays on top as dialogs close and open: shown before one opens, it comes above it", async () => {
    const lasting = page.locator("[data-sonner-toast]").filter({ hasText: LASTING });
    await page.getByRole("checkbox", { name: "Select item" }).first().check();
    await page.getByRole("toolbar").getByRole("button", { name: "Chat" }).click();
    await dialog().waitFor();
    await page.evaluate((text) => window.aiPage!.toast(text), LASTING);
    expect(await onTop(lasting)).toEqual(readable);
    await dialog().getByRole("button", { name: "Close dialog" }).click();
    await dialog().waitFor({ state: "hidden" });
    expect(await onTop(lasting)).toEqual(readable);
    // The toast lies over the toolbar here: the button is pressed by key.
    await page.getByRole("toolbar").getByRole("button", { name: "Chat" }).focus();
    await page.keyboard.press("Enter");
    await dialog().waitFor();
    expect(await onTop(lasting)).toEqual(readable);
    expect(await lasting.count()).toBe(1);
  });
});
