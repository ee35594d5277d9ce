// Start to first paint of the interface in the real program: the time from
// the program's process start (as /proc records it, in 10 ms steps) to the
// first frame drawn after the interface mounted (its "tessaron:first-paint"
// mark). Each run starts the program afresh through WebKitWebDriver on a
// private Xvfb; the median and the spread of the runs are printed, with the
// two parts of it: the program up to the start of the page's load, and the
// page's load to its first paint.
//
// With START_BENCH_DATA=<data folder> (one that the history-panel benchmark
// seeded and kept, HISTORY_BENCH_SEEDED), the program starts on that
// history instead, past sign-in and set-up (a first start chooses the
// local entry and stores a shortcut, as a user who has set the program up
// has: without one the start goes on to the set-up page), and the time to
// the first rows drawn in the list's view is given as well:
// seen from outside, by asking the page every few milliseconds, so that it
// reads alike for any build.
//
//   node bench/ui-start/start-to-paint.mjs <program> [runs]
//
// Not a test: the goal (under 1.0 s on 2 cores) is judged by reading it.
import { cpSync } from "node:fs";
import { missingTools, ProgramHarness } from "../../ui/program/harness.mjs";

const program = process.argv[2] ?? process.env.TESSARON_PROGRAM;
const runs = Number(process.argv[3] ?? 7);
const data = process.env.START_BENCH_DATA;
const missing = missingTools(program);
if (missing) {
  console.error(`start-to-paint: ${missing}`);
  process.exit(2);
}

const ROWS_SHOWN = `var feed = document.querySelector('[role="feed"]');
  if (!feed) return false;
  var box = feed.getBoundingClientRect();
  return Array.from(feed.querySelectorAll('article.item-row')).some(function (row) {
    var r = row.getBoundingClientRect();
    return r.height > 0 && r.bottom > box.top && r.top < box.bottom;
  });`;

const harness = new ProgramHarness(program);
const figures = [];
const native = [];
const page = [];
const rows = [];
try {
  await harness.startDesktop();
  if (data) {
    cpSync(data, harness.dataDir, { recursive: true });
    // The local entry chosen and a shortcut stored once; later starts go straight to the history.
    await harness.startProgram();
    await harness.waitInPage("window.tessaronSettings !== undefined", "the interface");
    await harness.execute(
      "localStorage.setItem('tessaron.entry', JSON.stringify('local')); localStorage.setItem('shortcut', JSON.stringify('CONTROL+SHIFT+K')); return null;",
    );
    await harness.stopProgram();
  }
  for (let run = 0; run < runs; run++) {
    await harness.startProgram({ navigate: false });
    let shown = null;
    if (data) {
      // Asked as often as the driver answers (an answer takes a few ms).
      const deadline = Date.now() + 30_000;
      while (shown === null) {
        if (await harness.execute(ROWS_SHOWN).catch(() => false)) shown = Date.now();
        else if (Date.now() > deadline) throw new Error("timed out waiting for the first rows");
      }
    }
    await harness.waitInPage("performance.getEntriesByName('tessaron:first-paint').length === 1", "the first paint");
    const [origin, mark] = await harness.execute(
      "return [performance.timeOrigin, performance.getEntriesByName('tessaron:first-paint')[0].startTime];",
    );
    const pid = harness.programPid();
    if (!pid) throw new Error("the program's window was not found");
    const started = ProgramHarness.startedAt(pid);
    figures.push(origin + mark - started);
    native.push(origin - started);
    page.push(mark);
    if (shown !== null) rows.push(shown - started);
    await harness.stopProgram();
  }
} finally {
  await harness.stop();
}
const median = (values) => Math.round([...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]);
console.log(
  `start to first paint: median ${median(figures)} ms over ${figures.length} runs ` +
    `(${figures.map((f) => Math.round(f)).join(", ")} ms); ` +
    `program start to page load: median ${median(native)} ms; page load to first paint: median ${median(page)} ms`,
);
if (rows.length > 0)
  console.log(`start to first rows drawn: median ${median(rows)} ms over ${rows.length} runs (${rows.map((f) => Math.round(f)).join(", ")} ms)`);
