// Render time of large items in chromium: a 500 KB markdown text and a 1 MB
// captured HTML selection, from the render call to the frame after the view
// is drawn, on the preview page. The first draw of each loads its renderer's
// module; the later ones reuse it.
//
//   npm run bench:render [-- runs]
//
// Not a test: the figures are read, not judged.
import type { Page } from "playwright-core";
import { buildHarness, launchChromium, removeFolder, serve } from "../harness";

const runs = Number(process.argv[2] ?? 7);

async function timeRenders(page: Page, kind: "markdown" | "html") {
  const figures: number[] = [];
  for (let run = 0; run <= runs; run++) figures.push(await page.evaluate((which) => window.previewPage!.timeRender(which), kind));
  const [cold, ...warm] = figures;
  warm.sort((a, b) => a - b);
  const median = warm[Math.floor(warm.length / 2)]!;
  const round = (value: number) => Math.round(value);
  console.log(
    `${kind === "markdown" ? "500 KB markdown" : "1 MB HTML"}: first ${round(cold!)} ms (loads the renderer), ` +
      `then median ${round(median)} ms over ${warm.length} runs (${warm.map(round).join(", ")} ms)`,
  );
}

const folder = await buildHarness();
const server = await serve(folder, "browser/index.html");
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 480, height: 900 } });
  await page.goto(`${server.url}browser/previews/index.html`);
  await page.waitForFunction(() => window.previewPage !== undefined);
  await timeRenders(page, "markdown");
  await timeRenders(page, "html");
} finally {
  await browser.close();
  await server.close();
  removeFolder(folder);
}
