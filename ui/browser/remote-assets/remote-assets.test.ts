// Items whose image lies only with the service, in chromium over the
// stand-in on real HTTP: signed in, a row fetches the image once with the
// session token, keeps it on the device, shows it, and picking it pastes the
// kept file; a failed download is tried once more; signed out nothing is
// asked of the service, and a refused session (401) is asked once per read,
// never again, and the pick says the image could not be loaded.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { launchChromium, openReadyPage } from "../harness";
import type { RemoteAssetsOptions } from "./page";

const url = inject("harnessUrl");
const CONTENT = "/api/items/assets/content";
// A PNG of 24 by 16 blue pixels.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAABgAAAAQCAIAAACDRijCAAAAGklEQVR4nGOwzr9BFcQwatCoQaMGjRpEGQIAPmhDH6qMi0MAAAAASUVORK5CYII=",
  "base64",
);
const ITEM = { id: "remote-shot", text: null, image: "asset:shot", contentType: "image" as const, subType: "screenshot" };

describe.skipIf(!inject("chromium"))("images kept by the service in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
    page = await openReadyPage(browser, `${url}remote-assets/index.html`, { width: 460, height: 600 }, errors, { console: false });
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });
  beforeEach(async () => {
    standin.reset();
    errors.length = 0;
    // The image as another device uploaded it.
    const upload = await fetch(`${standin.url}/storage/${ITEM.id}/shot`, { method: "PUT", body: PNG, headers: { "content-type": "image/png" } });
    expect(upload.status).toBe(200);
  });

  async function open(options: Partial<RemoteAssetsOptions> = {}) {
    await page.evaluate((o) => window.remoteAssetsPage!.open(o), { items: [ITEM], service: standin.url, ...options });
  }
  const downloads = () => standin.log({ kind: "http", method: "GET", path: CONTENT }) as HttpLogEntry[];
  const row = () => page.getByRole("article").first();
  const commands = () => page.evaluate(() => window.remoteAssetsPage!.commands());
  const toasts = () => page.evaluate(() => window.remoteAssetsPage!.toasts());
  /** The widths of the row's images, each 0 until loaded. */
  const imageWidths = () =>
    row()
      .getByRole("img", { name: "screenshot" })
      .evaluateAll((images: HTMLImageElement[]) => images.map((image) => (image.complete ? image.naturalWidth : 0)));

  it("signed in, the row fetches the image once, keeps it here and shows it; picking pastes the kept file", async () => {
    await open({ token: DEFAULT_TOKEN });
    await expect.poll(imageWidths).toEqual([24]);
    expect(downloads().map((entry) => [entry.query, entry.headers.authorization])).toEqual([
      [{ itemId: ITEM.id, assetId: "shot" }, `Bearer ${DEFAULT_TOKEN}`],
    ]);
    await expect.poll(() => page.evaluate(() => window.remoteAssetsPage!.files())).toEqual([`clipboard/copies/${ITEM.id}/shot`]);

    await row().focus();
    await page.keyboard.press("Enter");
    await expect.poll(commands).toEqual([
      ["select_clipboard_item", { copiedContent: { text: null, image: `item:${ITEM.id}/shot`, richContent: null, localAssets: {} }, mode: "original" }],
      ["hide_window", null],
    ]);
    // The pick read the kept file, not the service.
    expect(downloads()).toHaveLength(1);
    expect(await toasts()).toEqual([]);
    expect(errors).toEqual([]);
  });

  it("a download that fails is tried once more", async () => {
    standin.script({ method: "GET", path: CONTENT, status: 503, json: { error: "busy" } });
    await open({ token: DEFAULT_TOKEN });
    await expect.poll(imageWidths).toEqual([24]);
    expect(downloads()).toHaveLength(2);
  });

  it.each([
    ["signed out, the service is not asked", undefined, 0],
    ["with a session the service refuses, each read asks once", "expired-session", 2],
  ])("%s, no image shows and picking says it could not be loaded", async (_name, token, asked) => {
    await open(token === undefined ? {} : { token });
    await row().focus();
    await page.keyboard.press("Enter");
    await expect.poll(toasts).toEqual(["error: Couldn't load this image"]);
    // One read for the preview, one for the pick.
    expect(downloads().map((entry) => entry.headers.authorization)).toEqual(Array(asked).fill(`Bearer ${token}`));
    expect(await row().getByRole("img", { name: "screenshot" }).count()).toBe(0);
    expect(await commands()).toEqual([]);
    expect(errors).toEqual([]);
  });
});
