// How long the screenshot overlay holds the page's main thread while it
// opens, in chromium: from the press on Screenshot to a second after the
// window was presented (the picture shown by then), the longest gap between
// heartbeats. Each case is a window size, its scale and a PNG picture of
// the display drawn like a desktop (panels, text lines and a photo-like
// gradient with grain), made in the page before the press and given a new
// address for each open, as each capture stages a new file.
//
//   npm run bench:screenshot [-- runs [case,case...]]
//
// The cases are 1280x800, 1280x800@2x, 8k-picture (an 8K picture in a
// 1280x800 window) and 8k (an 8K display); all of them unless named.
//
// Not a test: the figures are read, not judged.
import type { Browser } from "playwright-core";
import { DEFAULT_TOKEN, startStandin } from "../../../tools/service-standin/index.js";
import { installBlockMeter } from "../block-meter";
import { buildHarness, launchChromium, removeFolder, serve } from "../harness";

const runs = Number(process.argv[2] ?? 5);
const named = process.argv[3]?.split(",");

interface Case {
  view: { width: number; height: number };
  scale: number;
  picture: { width: number; height: number };
}

const CASES: Record<string, Case> = {
  "1280x800": { view: { width: 1280, height: 800 }, scale: 1, picture: { width: 1280, height: 800 } },
  "1280x800@2x": { view: { width: 1280, height: 800 }, scale: 2, picture: { width: 2560, height: 1600 } },
  "8k-picture": { view: { width: 1280, height: 800 }, scale: 1, picture: { width: 7680, height: 4320 } },
  "8k": { view: { width: 7680, height: 4320 }, scale: 1, picture: { width: 7680, height: 4320 } },
};

async function timeOpen(browser: Browser, harness: string, service: string, name: string, { view, scale, picture }: Case) {
  const page = await browser.newPage({ viewport: view, deviceScaleFactor: scale });
  page.setDefaultTimeout(120_000);
  const cdp = await page.context().newCDPSession(page);
  try {
    await page.goto(`${harness}browser/ai/index.html`);
    await page.waitForFunction(() => document.body.dataset.ready === "true");
    await page.evaluate(async ({ width, height }) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d")!;
      const sky = context.createLinearGradient(0, 0, width, height);
      sky.addColorStop(0, "#2d4a7a");
      sky.addColorStop(1, "#c9784a");
      context.fillStyle = sky;
      context.fillRect(0, 0, width, height);
      // Grain over the wallpaper, as a photo has.
      const grain = context.getImageData(0, 0, width, height);
      const { data } = grain;
      let seed = 7;
      for (let i = 0; i < data.length; i += 4) {
        seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
        const noise = (seed >>> 24) % 24;
        for (let channel = i; channel < i + 3; channel += 1) data[channel] = data[channel]! + noise;
      }
      context.putImageData(grain, 0, 0);
      // Windows with lines of text.
      const unit = width / 1280;
      for (let w = 0; w < 6; w += 1) {
        const x = (60 + w * 190) * unit;
        const y = (40 + (w % 3) * 220) * unit;
        context.fillStyle = w % 2 ? "#f4f4f4" : "#1e1e1e";
        context.fillRect(x, y, 420 * unit, 300 * unit);
        context.fillStyle = w % 2 ? "#222" : "#ddd";
        context.font = `${13 * unit}px sans-serif`;
        for (let line = 0; line < 18; line += 1) context.fillText(`line ${line} of window ${w}: the quick brown fox jumps over the lazy dog`, x + 12 * unit, y + (28 + line * 15) * unit);
      }
      const blob = await new Promise<Blob>((resolve) => canvas.toBlob((made) => resolve(made!), "image/png"));
      (window as unknown as { benchPicture: Blob }).benchPicture = blob;
    }, picture);
    const blocks: number[] = [];
    for (let run = 0; run < runs; run += 1) {
      // A new address each time, as each capture stages a new file: nothing decoded before is reused.
      const src = await page.evaluate(() => URL.createObjectURL((window as unknown as { benchPicture: Blob }).benchPicture));
      await page.evaluate((o) => window.aiPage!.open(o), {
        service,
        token: DEFAULT_TOKEN,
        items: [{ id: "noteitem000000000001", text: "a note" }],
        capture: { src, pixelWidth: picture.width, pixelHeight: picture.height, frame: { x: 0, y: 0, ...view } },
      });
      await installBlockMeter(page);
      // The garbage of making the picture, and of the open before, is not this open's.
      await cdp.send("HeapProfiler.collectGarbage");
      await page.evaluate(() => window.blockMeter!.start());
      await page.getByRole("button", { name: "Screenshot" }).click();
      await page.waitForFunction(() => window.aiPage!.hostCalls("screenshot.presentCapture").length === 1);
      await page.waitForTimeout(1_000);
      blocks.push((await page.evaluate(() => window.blockMeter!.stop())).longest);
      await page.keyboard.press("Escape");
      await page.getByRole("dialog", { name: "Screenshot" }).waitFor({ state: "detached" });
    }
    const sorted = [...blocks].sort((a, b) => a - b);
    const round = (value: number) => Math.round(value);
    console.log(
      `${name} (window ${view.width}x${view.height} at ${scale}x, picture ${picture.width}x${picture.height}): ` +
        `longest block median ${round(sorted[Math.floor(sorted.length / 2)]!)} ms, worst ${round(sorted.at(-1)!)} ms ` +
        `over ${runs} opens (${blocks.map(round).join(", ")} ms)`,
    );
  } finally {
    await page.close();
  }
}

const folder = await buildHarness();
const server = await serve(folder, "browser/index.html");
const [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
try {
  for (const name of named ?? Object.keys(CASES)) await timeOpen(browser, server.url, standin.url, name, CASES[name]!);
} finally {
  await browser.close();
  await standin.close();
  await server.close();
  removeFolder(folder);
}
