// Keystroke to first matching rows: the search bar and the list in chromium
// over the real items service (tessaron-invoke's dispatcher and item store),
// for a term few items carry, two no item carries (one of rare trigrams, one
// a phrase of two words every item holds) and one half the items carry (the
// store's search is case-sensitive). The time runs from the last character
// typed (the page paces the keys 40 ms apart) to the first rows of the
// search drawn, so it holds the 100 ms quiet time. Then, through the items
// client as the panel sends them: each term's first page sent together with
// its total (the page's answer timed, beside the page alone), and the
// Filters popover's three menus scoped to the Inbox.
//
// The history is 100,000 items stored through the tool, or with
// SEARCH_BENCH_FILE=<store file> a copy of a file a store benchmark seeded
// (bench/support: "quokka" in one item of 10,000, "lorem" in every second,
// "abcdefghij klmnopqrst" in each), as large as that file is.
//
//   TESSARON_INVOKE=<build>/bin/tessaron-invoke [SEARCH_BENCH_FILE=<file>] npm run bench:search [-- runs]
//
// Not a test: the figures are read, not judged.
import { copyFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { nanoid } from "nanoid";
import { createItemsClient } from "../../src/items/client";
import { buildHarness, launchChromium, removeFolder, serve } from "../harness";
import { startInvoke } from "../../native/invoke-channel";

const tool = process.env.TESSARON_INVOKE;
if (!tool) throw new Error("TESSARON_INVOKE names no tessaron-invoke");
const runs = Number(process.argv[2] ?? 9);
const seeded = process.env.SEARCH_BENCH_FILE;
const stored = 100_000;
const rare = "quokka";
const common = "lorem";
const terms = [rare, "xylophone", "klmnopqrst abcdefghij", common];

let items: string | null = null;
if (seeded) {
  items = mkdtempSync(join(tmpdir(), "search-bench-"));
  copyFileSync(seeded, join(items, "tessaron.db"));
}
const channel = startInvoke(tool, items ? { env: { TESSARON_DATA_DIR: items } } : {});
const client = createItemsClient(channel);
const folder = await buildHarness();
const server = await serve(folder, "browser/index.html");
const browser = await launchChromium();
try {
  if (!seeded) {
    const started = Date.now();
    // Sent without waiting for each answer; the tool answers them in order.
    const creates: Array<Promise<unknown>> = [];
    for (let i = 0; i < stored; i++) {
      const marker = i % 10_000 === 0 ? ` ${rare}` : "";
      const words = i % 2 === 0 ? "lorem ipsum dolor sit amet" : "consectetur adipiscing elit";
      creates.push(
        client.createItem({ id: nanoid(), source: "manual", text: `Copied text number ${i}${marker}: ${words} abcdefghij klmnopqrst` }),
      );
    }
    await Promise.all(creates);
    console.log(`${stored.toLocaleString("en")} items stored in ${Math.round((Date.now() - started) / 1000)} s`);
  }
  console.log(`${(await client.getItemsTotal({})).totalCount.toLocaleString("en")} items`);

  const page = await browser.newPage({ viewport: { width: 480, height: 900 } });
  await page.exposeBinding("nativeInvoke", (_source, cmd: string, args: Record<string, unknown>) => channel.invoke(cmd, args));
  await page.goto(`${server.url}browser/search/index.html`);
  await page.waitForFunction(() => window.searchPage !== undefined);
  await page.evaluate(() => window.searchPage!.openNative());

  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
  for (const term of terms) {
    const times: number[] = [];
    let rows = 0;
    for (let run = 0; run < runs; run++) {
      const figure = await page.evaluate(([t, gap]) => window.searchPage!.timeSearch(t as string, gap as number), [term, 40] as const);
      times.push(figure.afterLastKey);
      rows = figure.rows;
    }
    console.log(
      `"${term}" (${rows} rows on the first page): last key to first rows drawn, median ${Math.round(median(times))} ms ` +
        `(${Math.round(median(times)) - 100} ms after the quiet time) over ${runs} runs (${times.map(Math.round).join(", ")} ms)`,
    );
  }

  const elapsed = async (read: () => Promise<unknown>) => {
    const start = performance.now();
    await read();
    return performance.now() - start;
  };
  for (const term of terms) {
    const alone: number[] = [];
    const together: number[] = [];
    for (let run = 0; run < runs; run++) {
      alone.push(await elapsed(() => client.getItemsPage({}, { search: term })));
      const total = client.getItemsTotal({ search: term });
      together.push(await elapsed(() => client.getItemsPage({}, { search: term })));
      await total;
    }
    console.log(
      `"${term}": first page alone, median ${Math.round(median(alone))} ms; sent together with its total, ` +
        `median ${Math.round(median(together))} ms`,
    );
  }
  for (const dimension of ["types", "sources", "tags"] as const) {
    const times: number[] = [];
    for (let run = 0; run < runs; run++) times.push(await elapsed(() => client.getFilterOptions({ dimension, collection: "default" })));
    console.log(`the ${dimension} menu scoped to the Inbox: median ${median(times).toFixed(1)} ms`);
  }
} finally {
  await browser.close();
  await server.close();
  removeFolder(folder);
  await channel.close();
  if (items) removeFolder(items);
}
