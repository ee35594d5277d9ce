// The drop road in chromium with the page's own decoder, canvas and
// sanitiser: a lone bitmap made PNG with its size kept, an image that does
// not decode left as a file, and dropped HTML kept sanitised with its text.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { launchChromium } from "../harness";
import type { DroppedFile } from "./page";

const url = inject("harnessUrl");

/** A 24-bit bitmap of `width` by `height` pixels, all one colour. */
function bitmap(width: number, height: number): number[] {
  const row = Math.ceil((width * 3) / 4) * 4;
  const size = 54 + row * height;
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  bytes.set([0x42, 0x4d]);
  view.setUint32(2, size, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 24, true);
  view.setUint32(34, row * height, true);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) bytes.set([0x20, 0x40, 0xff], 54 + y * row + x * 3);
  return Array.from(bytes);
}

interface Collected {
  capture: { image: string | null; text: string | null; files: unknown[] | null; richContent: { items: Array<{ html: string }> } | null };
  staged: Record<string, number[]>;
}

describe.skipIf(!inject("chromium"))("drops in chromium", () => {
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    browser = await launchChromium();
    page = await browser.newPage();
    await page.goto(`${url}capture/index.html`);
    await page.waitForFunction(() => document.body.dataset.ready === "true");
  });
  afterAll(async () => {
    await browser?.close();
  });

  const collect = (drop: { files: DroppedFile[]; plainText?: string; html?: string }) =>
    page.evaluate((d) => (window as unknown as { tessaronDrop: { collect(x: unknown): Promise<unknown> } }).tessaronDrop.collect(d), drop) as Promise<Collected>;

  it("a lone bitmap becomes a PNG image of the same size", async () => {
    const { capture, staged } = await collect({ files: [{ name: "shot.bmp", type: "image/bmp", bytes: bitmap(3, 2) }] });
    expect(capture.image).toBe("a1");
    expect(capture.files).toBeNull();
    const png = new Uint8Array(staged.a1!);
    expect(Array.from(png.slice(0, 8))).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
    const view = new DataView(png.buffer);
    expect([view.getUint32(16), view.getUint32(20)]).toEqual([3, 2]);
  });

  it("an image that does not decode stays a file", async () => {
    const { capture, staged } = await collect({ files: [{ name: "broken.jpg", type: "image/jpeg", bytes: [0xff, 0xd8, 1, 2, 3] }] });
    expect(capture.image).toBeNull();
    expect(capture.files).toHaveLength(1);
    expect(staged.a1).toEqual([0xff, 0xd8, 1, 2, 3]);
  });

  it("dropped HTML is kept sanitised and gives its text", async () => {
    const { capture } = await collect({ files: [], html: '<p onclick="x()">Hello <b>there</b></p><script>alert(1)</script><style>p{}</style>' });
    expect(capture.text).toBe("Hello there");
    expect(capture.richContent!.items[0]!.html).toBe("<p>Hello <b>there</b></p>");
  });
});
