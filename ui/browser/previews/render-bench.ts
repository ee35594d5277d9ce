// Render time of large items and hostile markdown in chromium: 500 KB and
// 50 KB markdown texts, a 1 MB captured HTML selection, the markdown texts
// whose parse grows far faster than their size, math items of fractions
// nested 5, 20, 40 and 1,000 deep and a markdown paragraph of 20,000 links,
// each from the render call to the frame after its view has come to rest
// (rendered, or left as plain text or as its source) on the preview page,
// with the longest time the page's main thread was busy meanwhile (the
// longest gap of a heartbeat in the page, and the longest task chromium
// reported). The first draw of each loads its renderer's module; the later
// ones reuse it.
//
//   npm run bench:render [-- runs [item,item...]]
//
// The items are markdown, markdown-50k, html, emphasis, nested-quotes,
// brackets, math-5, math-20, math-40, math-1000 and links; all of them unless
// named.
//
// Not a test: the figures are read, not judged.
import type { Page } from "playwright-core";
import { installBlockMeter } from "../block-meter";
import { buildHarness, launchChromium, removeFolder, serve } from "../harness";
import { MATH_ITEMS } from "./fixtures";
import type { BenchmarkItem } from "./page";

const runs = Number(process.argv[2] ?? 7);
const named = process.argv[3]?.split(",") as BenchmarkItem[] | undefined;

const LABELS: Record<BenchmarkItem, string> = {
  markdown: "500 KB markdown",
  "markdown-50k": "50 KB markdown",
  html: "1 MB HTML",
  emphasis: '"*a" x 50,000 as markdown',
  "nested-quotes": "20 KB of nested block quotes",
  brackets: '50,000 "["',
  ...Object.fromEntries(MATH_ITEMS.map((name) => [name, `math, fractions ${name.slice("math-".length)} deep`])),
  links: "20,000 links in markdown",
};

async function timeRenders(page: Page, kind: BenchmarkItem) {
  const figures: number[] = [];
  const blocks: number[] = [];
  const tasks: number[] = [];
  for (let run = 0; run <= runs; run++) {
    await page.evaluate(() => window.blockMeter!.start());
    figures.push(await page.evaluate((which) => window.previewPage!.timeRender(which), kind));
    const { longest, longestTask } = await page.evaluate(() => window.blockMeter!.stop());
    blocks.push(longest);
    tasks.push(longestTask);
  }
  const [cold, ...warm] = figures;
  const round = (value: number) => Math.round(value);
  let line = `${LABELS[kind]}: first ${round(cold!)} ms (loads the renderer), longest main-thread block ${round(blocks[0]!)} ms (long task ${round(tasks[0]!)} ms)`;
  if (warm.length > 0) {
    const median = [...warm].sort((a, b) => a - b)[Math.floor(warm.length / 2)]!;
    line +=
      `; then median ${round(median)} ms over ${warm.length} runs (${warm.map(round).join(", ")} ms), ` +
      `longest block ${round(Math.max(...blocks.slice(1)))} ms (long task ${round(Math.max(...tasks.slice(1)))} ms)`;
  }
  console.log(line);
}

const folder = await buildHarness();
const server = await serve(folder, "browser/index.html");
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 480, height: 900 } });
  page.setDefaultTimeout(0);
  await page.goto(`${server.url}browser/previews/index.html`);
  await page.waitForFunction(() => window.previewPage !== undefined);
  await installBlockMeter(page);
  for (const kind of named ?? (Object.keys(LABELS) as BenchmarkItem[])) await timeRenders(page, kind);
} finally {
  await browser.close();
  await server.close();
  removeFolder(folder);
}
