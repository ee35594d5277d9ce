// The screenshot overlay in chromium over a fake capture whose picture has
// twice the pixels of its 800 x 600 frame, on the signed-in history page:
// the picture drawn over the whole window once decoded; a tiny drag selects
// nothing; a drawn area is labelled and saved in image pixels as a new
// screenshot item; Shift+ArrowLeft narrows it by one view pixel; the whole
// screen is selected and saved by keyboard alone; dragging inside moves it
// and a handle resizes it; the toolbar goes above an area at the bottom;
// Escape ends the capture. Pictures of the overlay in both themes are kept
// as artefacts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type Standin } from "../../../tools/service-standin/index.js";
import { artefactFolder } from "../../test/artefacts";
import { showTheme } from "../colours";
import { launchChromium, openReadyPage } from "../harness";

const url = inject("harnessUrl");
const artefacts = artefactFolder("screenshot");
const CAPTURE = { pixelWidth: 1600, pixelHeight: 1200, frame: { x: 0, y: 0, width: 800, height: 600 } };

describe.skipIf(!inject("chromium"))("the screenshot overlay in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
    page = await openReadyPage(browser, `${url}ai/index.html`, { width: 800, height: 600 }, errors, { console: false });
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });

  const overlay = () => page.getByRole("dialog", { name: "Screenshot" });
  const sizeLabel = () => page.locator(".screenshot-size");
  const handles = () => page.getByRole("button", { name: "Resize selection" });
  const calls = (path: string) => page.evaluate((p) => window.aiPage!.hostCalls(p), path);

  beforeEach(async () => {
    standin.reset();
    errors.length = 0;
    await page.evaluate((o) => window.aiPage!.open(o), {
      service: standin.url,
      token: DEFAULT_TOKEN,
      items: [{ id: "noteitem000000000001", text: "a note" }],
      capture: CAPTURE,
    });
    // A toast of the test before would lie over the overlay, above every dialog, where the drags go.
    await page.evaluate(() => window.aiPage!.dismissToasts());
    await expect.poll(() => page.locator("[data-sonner-toast]").count()).toBe(0);
    await page.getByRole("button", { name: "Screenshot" }).click();
    await overlay().waitFor();
    await expect.poll(async () => (await calls("screenshot.presentCapture")).length).toBe(1);
  });

  async function drag(from: [number, number], to: [number, number]) {
    await page.mouse.move(...from);
    await page.mouse.down();
    await page.mouse.move(...to, { steps: 4 });
    await page.mouse.up();
  }

  const ring = () => page.locator(".screenshot-ring").boundingBox();

  it("the picture is drawn over the whole window once decoded, each quadrant in its place", async () => {
    await page.locator(".screenshot-image[data-decoded]").waitFor();
    await page.getByRole("button", { name: "Select whole screen" }).click();
    await expect.poll(() => sizeLabel().textContent()).toBe("1600 × 1200");
    const shot = (await page.screenshot()).toString("base64");
    // The page's own decoder reads the window's picture back at the centre of each quadrant.
    const colours = await page.evaluate(async (png) => {
      const picture = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
      const canvas = document.createElement("canvas");
      canvas.width = picture.width;
      canvas.height = picture.height;
      const context = canvas.getContext("2d")!;
      context.drawImage(picture, 0, 0);
      return [[200, 150], [600, 150], [200, 450], [600, 450]].map(([x, y]) => [...context.getImageData(x!, y!, 1, 1).data.slice(0, 3)]);
    }, shot);
    expect(colours).toEqual([[255, 0, 0], [0, 255, 0], [255, 255, 255], [0, 0, 255]]);
  });

  it("a tiny drag selects nothing and the hint stays", async () => {
    await drag([100, 100], [105, 140]);
    expect(await handles().count()).toBe(0);
    await expect.poll(() => overlay().getByText("Drag to select an area").isVisible()).toBe(true);
    expect(await calls("screenshot.crop")).toEqual([]);
    for (const theme of ["light", "dark"] as const) {
      await showTheme(page, theme);
      await page.screenshot({ path: join(artefacts, `hint-${theme}.png`) });
    }
  });

  it("a 100 x 50 area at (10, 20) reads 200 × 100 and is saved as that crop: a new screenshot item", async () => {
    await drag([10, 20], [110, 70]);
    await expect.poll(() => sizeLabel().textContent()).toBe("200 × 100");
    expect(await handles().count()).toBe(8);
    for (const theme of ["light", "dark"] as const) {
      await showTheme(page, theme);
      await page.screenshot({ path: join(artefacts, `selection-${theme}.png`) });
    }
    await page.getByRole("button", { name: "Save screenshot" }).click();
    await overlay().waitFor({ state: "detached" });
    expect(await calls("screenshot.crop")).toEqual([[{ sx: 20, sy: 40, width: 200, height: 100 }]]);
    expect(await calls("screenshot.endCapture")).toEqual([[{ keepPixels: true }]]);
    await page.getByText("Screenshot saved").waitFor();
    const created = await page.evaluate(() => window.aiPage!.created());
    expect(created).toEqual([expect.objectContaining({ source: "manual", contentType: "image", subType: "screenshot" })]);
    await expect.poll(() => page.evaluate(() => window.aiPage!.storedIds())).toEqual([created[0]!.id, "noteitem000000000001"]);
    expect(errors).toEqual([]);
  });

  it("Shift+ArrowLeft narrows the area by one view pixel; Enter saves it", async () => {
    await drag([10, 20], [110, 70]);
    await page.keyboard.press("Shift+ArrowLeft");
    await expect.poll(() => sizeLabel().textContent()).toBe("198 × 100");
    await page.keyboard.press("Enter");
    await overlay().waitFor({ state: "detached" });
    expect(await calls("screenshot.crop")).toEqual([[{ sx: 20, sy: 40, width: 198, height: 100 }]]);
  });

  it("by keyboard alone: Tab to Select whole screen, Enter, Shift+ArrowLeft, Enter saves", async () => {
    await page.keyboard.press("Tab");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Select whole screen");
    await page.keyboard.press("Enter");
    await expect.poll(() => sizeLabel().textContent()).toBe("1600 × 1200");
    await page.keyboard.press("Shift+ArrowLeft");
    await expect.poll(() => sizeLabel().textContent()).toBe("1598 × 1200");
    await page.keyboard.press("Enter");
    await overlay().waitFor({ state: "detached" });
    expect(await calls("screenshot.crop")).toEqual([[{ sx: 0, sy: 0, width: 1598, height: 1200 }]]);
  });

  it("a drag inside moves the area and a drag on a handle resizes it, both kept inside the frame", async () => {
    await drag([100, 100], [300, 200]);
    await drag([200, 150], [900, 150]);
    expect(await ring()).toEqual({ x: 600, y: 100, width: 200, height: 100 });
    // The bottom-left handle, from the area's corner to past the frame's bottom.
    await drag([600, 200], [550, 700]);
    expect(await ring()).toEqual({ x: 550, y: 100, width: 250, height: 500 });
    await expect.poll(() => sizeLabel().textContent()).toBe("500 × 1000");
    // The last action's tooltip, kept inside the window at its right edge.
    await page.locator(".screenshot-action:last-child").hover();
    const tip = page.locator(".screenshot-action:last-child .screenshot-tip");
    await tip.waitFor();
    const box = (await tip.boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(800);
    await page.screenshot({ path: join(artefacts, "resized-with-tooltip.png") });
  });

  it("the toolbar goes above an area at the bottom of the frame, right-aligned with it", async () => {
    await drag([300, 540], [500, 600]);
    const toolbar = await page.locator(".screenshot-toolbar").boundingBox();
    expect(toolbar).toEqual({ x: 368, y: 484, width: 132, height: 44 });
    const save = await page.getByRole("button", { name: "Save screenshot" }).boundingBox();
    expect(save!.y + save!.height).toBeLessThanOrEqual(540);
  });

  it("Escape ends the capture without a crop", async () => {
    await drag([10, 20], [110, 70]);
    await page.keyboard.press("Escape");
    await overlay().waitFor({ state: "detached" });
    expect(await calls("screenshot.endCapture")).toEqual([[]]);
    expect(await calls("screenshot.crop")).toEqual([]);
    expect(await page.evaluate(() => window.aiPage!.dialogs().screenshot)).toBeNull();
  });
});
