// The history list in chromium with 100,000 stored items behind the fake
// host: the time from a change notice (another process stores an item) to
// the first page drawn again with it, and the JavaScript heap that 20 loaded
// pages hold beyond the first; then the notice again with 20 pages loaded.
//
//   npm run bench:items [-- runs]
//
// Not a test: the figures are read, not judged.
import { buildHarness, launchChromium, removeFolder, serve } from "../harness";

const runs = Number(process.argv[2] ?? 9);
const stored = 100_000;

const folder = await buildHarness();
const server = await serve(folder, "browser/index.html");
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 480, height: 900 } });
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    await cdp.send("HeapProfiler.collectGarbage");
    return (await cdp.send("Runtime.getHeapUsage")).usedSize;
  };
  await page.goto(`${server.url}browser/items/index.html`);
  await page.waitForFunction(() => window.itemsPage !== undefined);
  await page.evaluate((count) => window.itemsPage!.open(count), stored);

  const totals: number[] = [];
  const afterQuiet: number[] = [];
  for (let run = 0; run < runs; run++) {
    const figure = await page.evaluate(() => window.itemsPage!.timeNotice());
    totals.push(figure.total);
    afterQuiet.push(figure.afterQuiet);
  }
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
  const round = (value: number) => Math.round(value);
  console.log(
    `${stored.toLocaleString("en")} items, notice to first page drawn again: median ${round(median(totals))} ms ` +
      `(of which ${round(median(afterQuiet))} ms after the 250 ms quiet time) over ${runs} runs ` +
      `(${totals.map(round).join(", ")} ms)`,
  );

  const onePage = await heap();
  const rows = await page.evaluate(() => window.itemsPage!.loadPages(20));
  const twentyPages = await heap();
  const kib = (bytes: number) => `${Math.round(bytes / 1024).toLocaleString("en")} KiB`;
  console.log(
    `20 loaded pages (${rows} rows): heap ${kib(twentyPages)}, ${kib(twentyPages - onePage)} more than with the first page ` +
      `(${kib((twentyPages - onePage) / 19)} a page; the fake store's ${stored.toLocaleString("en")} items are in both)`,
  );

  const withTwenty: number[] = [];
  for (let run = 0; run < runs; run++) withTwenty.push((await page.evaluate(() => window.itemsPage!.timeNotice())).total);
  console.log(
    `with 20 pages loaded (all read again after an upsert): median ${round(median(withTwenty))} ms ` +
      `(${withTwenty.map(round).join(", ")} ms)`,
  );
} finally {
  await browser.close();
  await server.close();
  removeFolder(folder);
}
