// The history panel in the real program over 100,000 stored items (or
// HISTORY_BENCH_ITEMS of them), on a private Xvfb through WebKitWebDriver.
// The program's own database is seeded before it starts, through
// tessaron-invoke's dispatcher and item store on the same data folder. The
// figures, each over several runs with the median and the spread, and the
// machine's load:
//
// - rows: the rows drawn whole in the feed's view of the panel as it first
//   shows (all of one line: the seeded texts are), with the panel's size
//   and a row's height.
// - summon: the global shortcut pressed through XTest with the panel hidden,
//   to the first animation frame in which rows of the feed are drawn in its
//   view, timed in the page from the shortcut event and from the page
//   becoming visible (the panel shown); the key press to the event beside it.
// - scroll: a fresh interface scrolled through 5,000 rows, a few rows every
//   animation frame, paging as it goes, then back at the top and through
//   them again in the same page on each later run, as a panel that stays up
//   is used: the frames that came late (requestAnimationFrame deltas,
//   counted in missed 60 Hz frames), the frames in which the list could not
//   move on (waiting for a page), and the memory of the web process
//   (WebKitWebProcess, from /proc), sampled while it scrolls and read again
//   10 s after each scroll: resident, private (the pages no other process
//   shares, so without the libraries the program maps too) and anonymous;
//   with the whole program's (itself and the processes it started) at the
//   same moment: the sum of their resident sets, private and proportional
//   shares; and both again 10 s after the panel is hidden once the scrolls
//   are over (what a panel the user has left keeps);
//   and the processor time the web process and the program spent on the
//   scroll, which a loaded machine changes far less than the late frames.
// - wheel: the panel scrolled by its pointer's wheel through XTest, at a
//   person's pace (a notch every 50 ms for 6 s, from the top of the list):
//   the frames that came late and the longest.
// - search: a term typed through XTest into the panel's search field, from
//   the last key to the first frame after it whose first row matches (the 100 ms
//   quiet time of the field included), for a term ten items carry and for
//   one that every second item carries (the newest item does not, so the
//   rows before the search never match).
//
//   node bench/history-panel/panel.mjs <program> <x11-peer> <tessaron-invoke> [runs] [rows per frame]
//
// With HISTORY_BENCH_SEEDED=<folder> the seeded data folder is kept there
// and copied from it on the next run instead of being seeded again. With
// HISTORY_BENCH_JSON=<file> the figures of every run are also written there
// as one JSON object (compare.mjs reads it).
//
// e.g. node bench/history-panel/panel.mjs build/bin/tessaron build/bin/tessaron-x11-peer build/bin/tessaron-invoke
// Not a test: the goals (first rows under 150 ms after the panel shows, the
// web process under 200 MB) are judged by reading the figures.
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { createInterface } from "node:readline";
import { ENTRY_URL, missingTools, ProgramHarness, waitFor as until } from "../../ui/program/harness.mjs";

const [program, peer, invoke] = process.argv.slice(2, 5);
const runs = Number(process.argv[5] ?? 7);
const rowsPerFrame = Number(process.argv[6] ?? 4);
const STORED = Number(process.env.HISTORY_BENCH_ITEMS ?? 100_000);
const SCROLLED = Math.min(5_000, STORED - 1);
const RARE = "quokka";
const COMMON = "lorem";
const missing =
  missingTools(program, ["xwininfo"]) ??
  (peer && existsSync(peer) ? null : "the X11 peer is not built") ??
  (invoke && existsSync(invoke) ? null : "tessaron-invoke is not built");
if (missing) {
  console.error(`history-panel: ${missing}`);
  process.exit(2);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));


/** Item `i` of the seeded history: every second one carries the common term, one in 10,000 the rare one (at least one). */
function seededText(i) {
  const rare = i % 10_000 === 5 ? ` ${RARE}` : "";
  return `Copied text number ${i}${rare}: ${i % 2 === 0 ? "lorem ipsum dolor sit amet" : "consectetur adipiscing elit"}`;
}

/** Stores the items through tessaron-invoke on the program's data folder (the program not running yet). */
async function seed(harness) {
  const env = { ...harness.env };
  delete env.TESSARON_DATA_DIR;
  const child = spawn(invoke, [], { env, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  let answered = 0;
  let failure = null;
  const lines = createInterface({ input: child.stdout });
  lines.on("line", (line) => {
    const message = JSON.parse(line);
    if (message.id === undefined) return;
    answered += 1;
    if (message.err !== undefined && failure === null) failure = JSON.stringify(message.err);
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  for (let i = 0; i < STORED; i++) {
    const line = `${JSON.stringify({ id: i, cmd: "items_create", args: { item: { id: `seed${String(i).padStart(17, "0")}`, source: "manual", text: seededText(i) } } })}\n`;
    if (!child.stdin.write(line)) await new Promise((resolve) => child.stdin.once("drain", resolve));
  }
  child.stdin.end();
  const code = await exited;
  if (code !== 0 || answered !== STORED || failure !== null)
    throw new Error(`seeding failed (exit ${code}, ${answered} answers): ${failure ?? stderr}`);
}

// ---------------------------------------------------------------------------
// Page probes.

/** Rows of the feed drawn inside its view, counted in the page. */
const ROWS_IN_VIEW = `function rowsInView() {
  var feed = document.querySelector('[role="feed"]');
  if (!feed) return 0;
  var box = feed.getBoundingClientRect();
  return Array.from(feed.querySelectorAll('article.item-row')).filter(function (row) {
    var r = row.getBoundingClientRect();
    return r.height > 0 && r.bottom > box.top && r.top < box.bottom;
  }).length;
}`;

/** The rows of the feed drawn whole inside its view, their heights, and the page's size. */
const ROWS_WHOLE = `
  var feed = document.querySelector('[role="feed"]');
  var box = feed.getBoundingClientRect();
  var whole = Array.from(feed.querySelectorAll('article.item-row')).map(function (row) { return row.getBoundingClientRect(); })
    .filter(function (r) { return r.height > 0 && r.top >= box.top && r.bottom <= box.bottom; });
  return { whole: whole.length, heights: whole.map(function (r) { return r.height; }), panel: [innerWidth, innerHeight] };`;

const SUMMON_PROBE = `${ROWS_IN_VIEW}
  var probe = (window.summonBench = { event: null, visible: null, rows: null, count: 0 });
  var seen = function () {
    if (document.visibilityState !== 'visible' || probe.visible !== null) return;
    probe.visible = performance.now();
    document.removeEventListener('visibilitychange', seen);
  };
  document.addEventListener('visibilitychange', seen);
  var off = tessaronInterface.host.shortcuts.onTriggered(function () {
    probe.event = performance.now();
    off();
    var frame = function () {
      var count = rowsInView();
      if (count > 0) { probe.rows = performance.now(); probe.count = count; } else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  return document.visibilityState;`;

const SCROLL_PROBE = (target, perFrame) => `
  var feed = document.querySelector('[role="feed"]');
  var cell = feed.querySelector('[data-index]');
  var height = cell.getBoundingClientRect().height;
  var probe = (window.scrollBench = { deltas: [], stalled: 0, done: false, height: height, reached: 0, ms: 0 });
  var reached = function () {
    var most = -1;
    feed.querySelectorAll('[data-row-index]').forEach(function (row) { most = Math.max(most, Number(row.dataset.rowIndex)); });
    return most;
  };
  var started = performance.now();
  var last = null;
  var frame = function () {
    var now = performance.now();
    if (last !== null) probe.deltas.push(now - last);
    last = now;
    probe.reached = reached();
    if (probe.reached >= ${target} || now - started > 180000) { probe.ms = now - started; probe.done = true; return; }
    var before = feed.scrollTop;
    feed.scrollTop = before + height * ${perFrame};
    if (feed.scrollTop === before) probe.stalled += 1;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return height;`;

/** Collects the deltas of animation frames in the page until `frameBench.done` is set. */
const FRAME_PROBE = `
  var probe = (window.frameBench = { deltas: [], done: false });
  var last = null;
  var frame = function () {
    var now = performance.now();
    if (last !== null) probe.deltas.push(now - last);
    last = now;
    if (!probe.done) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;`;

/** The deltas of `count` animation frames of the page left alone. */
const IDLE_FRAMES = (count) => `new Promise(function (done) {
  var deltas = [], last = null;
  var frame = function () {
    var now = performance.now();
    if (last !== null) deltas.push(now - last);
    last = now;
    if (deltas.length >= ${count}) done(deltas); else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})`;

/** The label of the feed's first row ("" without one). */
const FIRST_LABEL = `(function () { var first = document.querySelector('[role="feed"] article.item-row'); return first === null ? '' : first.getAttribute('aria-label'); })()`;

const SEARCH_PROBE = (term) => `
  var probe = (window.searchBench = { keys: 0, lastKey: null, rows: null, label: null });
  if (window.searchBenchKeys) document.removeEventListener('keydown', window.searchBenchKeys, true);
  window.searchBenchKeys = function () { probe.keys += 1; probe.lastKey = performance.now(); };
  document.addEventListener('keydown', window.searchBenchKeys, true);
  var frame = function () {
    var first = document.querySelector('[role="feed"] article.item-row');
    var label = first ? first.getAttribute('aria-label') : '';
    if (probe.keys >= ${term.length} && label.indexOf(${JSON.stringify(term)}) >= 0) { probe.rows = performance.now(); probe.label = label; }
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;`;

// ---------------------------------------------------------------------------
// Figures.

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${Math.round(Math.min(...values))}-${Math.round(Math.max(...values))}`;
const figure = (values, unit = "ms") => `median ${Math.round(median(values))} ${unit} (${spread(values)} over ${values.length} runs)`;
const mb = (bytes) => Math.round(bytes / 1e6);
const FRAME_MS = 1000 / 60;
/** How long the page rests after a scroll before its memory is read again. */
const SETTLE_MS = 10_000;
/** The 60 Hz frames that passed without an animation frame, over the deltas between them. */
const missed = (deltas) => deltas.reduce((sum, delta) => sum + Math.max(0, Math.round(delta / FRAME_MS) - 1), 0);

const harness = new ProgramHarness(program, peer);
const load = [loadavg()[0]];
/** Every run's figures, for HISTORY_BENCH_JSON. */
const record = { rows: null, summon: [], search: {}, scroll: null, wheel: null };
try {
  await harness.startDesktop();
  const kept = process.env.HISTORY_BENCH_SEEDED;
  if (kept && existsSync(kept)) cpSync(kept, harness.dataDir, { recursive: true });
  else {
    const seeding = Date.now();
    await seed(harness);
    console.log(`${STORED.toLocaleString("en")} items stored in ${Math.round((Date.now() - seeding) / 1000)} s`);
    if (kept) cpSync(harness.dataDir, kept, { recursive: true });
  }

  await harness.startProgram();
  await harness.waitInPage("window.tessaronSettings !== undefined", "the interface");
  await harness.execute(
    "localStorage.setItem('tessaron.entry', JSON.stringify('local')); localStorage.setItem('shortcut', JSON.stringify('CONTROL+SHIFT+K')); return null;",
  );
  const fresh = async () => {
    await harness.command("POST", "/url", { url: ENTRY_URL });
    await harness.waitInPage(`(${ROWS_IN_VIEW})() > 0`, "the first rows");
  };
  await fresh();
  const memoryAtStart = harness.webProcessMemory();
  await sleep(500);
  record.rows = await harness.execute(ROWS_WHOLE);
  console.log(
    `rows whole in the ${record.rows.panel.join("x")} panel: ${record.rows.whole} ` +
      `(${[...new Set(record.rows.heights.map((h) => Math.round(h)))].join(", ")} px a row)`,
  );

  // Summon: the panel hidden, the shortcut pressed, the first rows drawn.
  const fromEvent = [];
  const fromVisible = [];
  const pressToEvent = [];
  let rowsDrawn = 0;
  let registered = false;
  for (let run = 0; run < runs; run++) {
    await harness.evaluate("tessaronInterface.host.window.hide()");
    await until(() => !harness.panelViewable(), "the panel to hide");
    await sleep(300);
    const state = await harness.execute(SUMMON_PROBE);
    for (let attempt = 0; ; attempt++) {
      const pressed = Date.now();
      harness.press("Control_L", "Shift_L", "k");
      const ok = await until(() => harness.execute("return summonBench.rows !== null;"), "the summoned rows", registered ? 20_000 : 2_000).catch(() => false);
      if (ok) {
        const [origin, probe] = await harness.execute("return [performance.timeOrigin, summonBench];");
        fromEvent.push(probe.rows - probe.event);
        if (state === "hidden" && probe.visible !== null) fromVisible.push(probe.rows - Math.min(probe.visible, probe.event));
        // The chord's key goes down after the two modifiers, 30 ms apart.
        pressToEvent.push(origin + probe.event - (pressed + 60));
        rowsDrawn = probe.count;
        registered = true;
        break;
      }
      if (registered || attempt === 9) throw new Error("the shortcut never summoned the panel");
    }
    await until(() => harness.panelViewable(), "the panel to show");
  }
  record.summon = fromEvent;
  console.log(`summon (${rowsDrawn} rows in view): shortcut event to first rows drawn ${figure(fromEvent)}`);
  if (fromVisible.length > 0) console.log(`  panel shown (page visible) to first rows drawn ${figure(fromVisible)}`);
  else console.log("  the page never reported itself hidden, so the panel's showing is timed by the shortcut event alone");
  console.log(`  key press to the shortcut event in the page ${figure(pressToEvent)}`);

  // Search: typed into the shown panel's search field.
  await harness.waitInPage("document.activeElement === document.querySelector('input[aria-label=\"Search items\"]')", "the search field's focus");
  // The first row of the whole history, which each search goes back to.
  const whole = await harness.execute(`return ${FIRST_LABEL};`);
  for (const term of [RARE, COMMON]) {
    const times = [];
    for (let run = 0; run < runs; run++) {
      await harness.execute(SEARCH_PROBE(term));
      harness.type(term, 40);
      const probe = await until(() => harness.execute("return searchBench.rows !== null ? searchBench : null;"), `the rows of "${term}"`);
      times.push(probe.rows - probe.lastKey);
      // Emptied again, back to the whole history.
      harness.press("Control_L", "a");
      harness.press("BackSpace");
      await harness.waitInPage(`${FIRST_LABEL} === ${JSON.stringify(whole)}`, "the whole history again").catch(async (error) => {
        throw new Error(`${error.message}; the first row reads ${JSON.stringify(await harness.execute(`return ${FIRST_LABEL};`))}, not ${JSON.stringify(whole)}`);
      });
      await sleep(200);
    }
    record.search[term] = times;
    console.log(`search "${term}": last key to first matching rows drawn ${figure(times)}, of it 100 ms the field's quiet time`);
  }

  // Scroll: a fresh interface each run, through 5,000 rows; before it, the
  // frames of the idle page for a baseline of what this display gives.
  const late = [];
  const idleLate = [];
  const frames = [];
  const stalls = [];
  const rates = [];
  const peaks = [];
  const longest = [];
  const settled = [];
  const programSettled = [];
  const webTime = [];
  const programTime = [];
  let height = 0;
  await fresh();
  for (let run = 0; run < runs; run++) {
    await harness.execute("document.querySelector('[role=\"feed\"]').scrollTop = 0; return null;");
    await harness.waitInPage("document.querySelector('[role=\"feed\"] [data-row-index=\"0\"]') !== null", "the top of the list");
    await sleep(1000);
    const idle = await harness.evaluate(IDLE_FRAMES(120));
    idleLate.push(missed(idle.ok));
    const timeBefore = harness.processorTime();
    height = await harness.execute(SCROLL_PROBE(SCROLLED, rowsPerFrame));
    let peak = { rss: 0, anon: 0, private: 0 };
    const sample = () => {
      const memory = harness.webProcessMemory();
      if (memory) for (const kind of Object.keys(peak)) peak[kind] = Math.max(peak[kind], memory[kind]);
    };
    await until(async () => {
      sample();
      return harness.execute("return scrollBench.done;");
    }, "the scroll", 200_000);
    sample();
    const timeAfter = harness.processorTime();
    if (timeBefore.web !== null && timeAfter.web !== null) webTime.push(timeAfter.web - timeBefore.web);
    if (timeBefore.program !== null && timeAfter.program !== null) programTime.push(timeAfter.program - timeBefore.program);
    // What stays once the scroll is over and the page has had time to collect.
    await sleep(SETTLE_MS);
    const after = harness.webProcessMemory();
    if (after) settled.push(after);
    const whole = harness.programMemory();
    if (whole) programSettled.push(whole);
    const probe = await harness.execute("return scrollBench;");
    if (probe.reached < SCROLLED) throw new Error(`the scroll stopped at row ${probe.reached}`);
    late.push(missed(probe.deltas));
    frames.push(probe.deltas.length);
    stalls.push(probe.stalled);
    rates.push((probe.reached * 1000) / probe.ms);
    longest.push(Math.max(...probe.deltas));
    peaks.push(peak);
  }
  // What stays once the panel is hidden after the scrolls, as a user leaves
  // it: the web process's and the whole program's memory after the same
  // pause; then the panel is shown again for the wheel.
  await harness.evaluate("tessaronInterface.host.window.hide()");
  await until(() => !harness.panelViewable(), "the panel to hide");
  await sleep(SETTLE_MS);
  const hidden = { web: harness.webProcessMemory(), program: harness.programMemory() };
  await harness.evaluate("tessaronInterface.host.window.show()");
  await until(() => harness.panelViewable(), "the panel to show");
  record.scroll = { height, missed: late, frames, stalls, rates, longest, idleMissed: idleLate, peaks, settled, programSettled, hidden, webTime, programTime };
  console.log(
    `scroll through ${SCROLLED.toLocaleString("en")} rows (${Math.round(height)} px each, ${rowsPerFrame} a frame): ` +
      `missed frames ${figure(late, "frames")} beside ${figure(frames, "frames")} drawn; ` +
      `frames waiting for a page ${figure(stalls, "frames")}; longest frame ${figure(longest)}; ${figure(rates, "rows/s")}`,
  );
  console.log(`  the idle page before it: missed frames ${figure(idleLate, "frames")} in 120 frames`);
  if (webTime.length > 0) console.log(`  processor time of the scroll: web process ${figure(webTime)}, program ${figure(programTime)}`);
  const kinds = (memory) => `${mb(memory.rss)} MB resident, ${mb(memory.private)} MB private, ${mb(memory.anon)} MB anonymous`;
  const medians = (list) => kinds({ rss: median(list.map((m) => m.rss)), private: median(list.map((m) => m.private)), anon: median(list.map((m) => m.anon)) });
  console.log(`web process memory after the first rows: ${memoryAtStart === null ? "?" : kinds(memoryAtStart)}`);
  console.log(`  peak while scrolling: median ${medians(peaks)}; by run ${peaks.map((m) => `${mb(m.rss)}/${mb(m.private)}/${mb(m.anon)}`).join(", ")}`);
  console.log(`  ${SETTLE_MS / 1000} s after each scroll: median ${medians(settled)}; by run ${settled.map((m) => `${mb(m.rss)}/${mb(m.private)}/${mb(m.anon)}`).join(", ")}`);
  console.log(
    `the whole program (itself, web and network process) ${SETTLE_MS / 1000} s after each scroll: resident/private/proportional ` +
      programSettled.map((m) => `${mb(m.rss)}/${mb(m.private)}/${mb(m.pss)}`).join(", ") + " MB",
  );
  const shares = (memory) => (memory ? `${mb(memory.rss)}/${mb(memory.private)}/${mb(memory.pss)}` : "?");
  console.log(
    `${SETTLE_MS / 1000} s after the panel hid, the scrolls over: resident/private/proportional web process ${shares(hidden.web)} MB, ` +
      `whole program ${shares(hidden.program)} MB`,
  );

  // Wheel: the pointer over the panel's middle, a notch every 50 ms from the top.
  const panel = harness.windowGeometry(harness.panelWindow());
  harness.pointer(panel.x + Math.round(panel.width / 2), panel.y + Math.round(panel.height / 2));
  const wheelLate = [];
  const wheelFrames = [];
  const wheelLongest = [];
  for (let run = 0; run < runs; run++) {
    await harness.execute("document.querySelector('[role=\"feed\"]').scrollTop = 0; return null;");
    await harness.waitInPage("document.querySelector('[role=\"feed\"] [data-row-index=\"0\"]') !== null", "the top of the list");
    await sleep(1000);
    await harness.execute(FRAME_PROBE);
    execFileSync("xdotool", ["click", "--repeat", "120", "--delay", "50", "5"], { env: harness.env, stdio: "ignore", timeout: 30_000 });
    await sleep(300);
    const deltas = await harness.execute("frameBench.done = true; return frameBench.deltas;");
    wheelLate.push(missed(deltas));
    wheelFrames.push(deltas.length);
    wheelLongest.push(Math.max(...deltas));
  }
  record.wheel = { missed: wheelLate, frames: wheelFrames, longest: wheelLongest };
  console.log(
    `wheel, a notch every 50 ms for 6 s: missed frames ${figure(wheelLate, "frames")} beside ${figure(wheelFrames, "frames")} drawn; longest frame ${figure(wheelLongest)}`,
  );
} finally {
  load.push(loadavg()[0]);
  await harness.stop();
  if (process.env.HISTORY_BENCH_JSON) writeFileSync(process.env.HISTORY_BENCH_JSON, JSON.stringify({ ...record, load }));
  console.log(`machine: ${cpus().length} cores, load average ${load.map((l) => l.toFixed(1)).join(" at the start, ")} at the end`);
}
