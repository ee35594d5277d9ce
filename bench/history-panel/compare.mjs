// Two builds of the program through the history-panel benchmark, run in
// turn (A B B A, then again), so that the machine's drift over the hour
// falls on both alike: figures taken an hour apart on the same build differ
// more than two builds do. Each turn is one panel.mjs run of its own (a
// fresh program over the same seeded data folder); the figures of every turn
// are pooled by build, and the memory is given by scroll (the first scroll of
// a fresh page, the later ones through the same page), since it grows from
// one to the next.
//
//   node bench/history-panel/compare.mjs <bin folder A> <bin folder B> [turns of each] [scrolls a turn]
//
// e.g. node bench/history-panel/compare.mjs ../before/build/bin build/bin 4 3
// Each bin folder holds tessaron, tessaron-x11-peer and tessaron-invoke; both
// builds read one seeded data folder (HISTORY_BENCH_SEEDED, as panel.mjs has it,
// of HISTORY_BENCH_ITEMS items).
// Not a test: it prints the figures side by side.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const [folderA, folderB] = process.argv.slice(2, 4).map((folder) => folder && resolve(folder));
const turns = Number(process.argv[4] ?? 4);
const scrolls = Number(process.argv[5] ?? 3);
if (!folderA || !folderB) {
  console.error("usage: compare.mjs <bin folder A> <bin folder B> [turns of each] [scrolls a turn]");
  process.exit(2);
}

const panel = fileURLToPath(new URL("panel.mjs", import.meta.url));
const work = mkdtempSync(join(tmpdir(), "history-compare-"));
// The seeded data folder: HISTORY_BENCH_SEEDED's when set (kept), else one for this comparison.
const seeded = process.env.HISTORY_BENCH_SEEDED || join(work, "seeded");
const order = [];
for (let turn = 0; turn < turns; turn++) order.push(...(turn % 2 === 0 ? ["A", "B"] : ["B", "A"]));

const pooled = { A: [], B: [] };
try {
  for (const [index, build] of order.entries()) {
    const folder = build === "A" ? folderA : folderB;
    const out = join(work, `turn-${index}.json`);
    console.log(`turn ${index + 1} of ${order.length}: ${build} (${folder})`);
    // A turn that fails (a wait given up on a loaded machine) is run again, twice at most.
    for (let attempt = 1; ; attempt++) {
      const run = spawnSync(
        process.execPath,
        [panel, join(folder, "tessaron"), join(folder, "tessaron-x11-peer"), join(folder, "tessaron-invoke"), String(scrolls)],
        { env: { ...process.env, HISTORY_BENCH_SEEDED: seeded, HISTORY_BENCH_JSON: out }, stdio: ["ignore", "pipe", "pipe"], encoding: "utf8" },
      );
      process.stdout.write(run.stdout.replace(/^/gm, "  "));
      if (run.status === 0) break;
      process.stdout.write(run.stderr.replace(/^/gm, "  "));
      if (attempt === 3) throw new Error(`turn ${index + 1} (${build}) failed with ${run.status}`);
      console.log(`  turn ${index + 1} failed (${run.status}); once more`);
    }
    pooled[build].push(JSON.parse(readFileSync(out, "utf8")));
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const figure = (values, unit) =>
  `${Math.round(median(values))} ${unit} (${Math.round(Math.min(...values))}-${Math.round(Math.max(...values))}, ${values.length})`;
const mb = (bytes) => bytes / 1e6;
const rows = [
  ["rows whole in the panel", (r) => (r.rows ? [r.rows.whole] : []), "rows"],
  ["row height", (r) => (r.rows ? r.rows.heights : []), "px"],
  ["summon: shortcut to first rows", (r) => r.summon, "ms"],
  ...["quokka", "lorem"].map((term) => [`search "${term}"`, (r) => r.search[term] ?? [], "ms"]),
  ["scroll: missed frames", (r) => r.scroll.missed, "frames"],
  ["scroll: frames drawn", (r) => r.scroll.frames, "frames"],
  ["scroll: longest frame", (r) => r.scroll.longest, "ms"],
  ["scroll: rows a second", (r) => r.scroll.rates, "rows/s"],
  ["idle page: missed frames in 120", (r) => r.scroll.idleMissed, "frames"],
  ["wheel: missed frames", (r) => r.wheel?.missed ?? [], "frames"],
  ["wheel: frames drawn", (r) => r.wheel?.frames ?? [], "frames"],
  ["wheel: longest frame", (r) => r.wheel?.longest ?? [], "ms"],
  ["scroll: web process processor time", (r) => r.scroll.webTime ?? [], "ms"],
  ["scroll: program processor time", (r) => r.scroll.programTime ?? [], "ms"],
];
for (let scroll = 0; scroll < scrolls; scroll++) {
  for (const kind of ["rss", "private", "anon"]) {
    rows.push([`memory peak, scroll ${scroll + 1}, ${kind}`, (r) => [mb(r.scroll.peaks[scroll][kind])], "MB"]);
    rows.push([`memory 10 s after, scroll ${scroll + 1}, ${kind}`, (r) => (r.scroll.settled[scroll] ? [mb(r.scroll.settled[scroll][kind])] : []), "MB"]);
  }
  for (const kind of ["rss", "private", "pss"])
    rows.push([`program 10 s after, scroll ${scroll + 1}, ${kind}`, (r) => (r.scroll.programSettled?.[scroll] ? [mb(r.scroll.programSettled[scroll][kind])] : []), "MB"]);
}
for (const [who, key] of [["web process", "web"], ["program", "program"]])
  for (const kind of ["rss", "private", "pss"])
    rows.push([`${who} 10 s after the panel hid, ${kind}`, (r) => (r.scroll.hidden?.[key] ? [mb(r.scroll.hidden[key][kind])] : []), "MB"]);
console.log(`\nmedian (spread, values) over ${turns} turns of each build, in the order ${order.join(" ")}`);
console.log(`A: ${folderA}\nB: ${folderB}`);
for (const [label, read, unit] of rows) {
  const a = pooled.A.flatMap(read);
  const b = pooled.B.flatMap(read);
  if (a.length === 0 || b.length === 0) continue;
  console.log(`${label.padEnd(38)} A ${figure(a, unit).padEnd(28)} B ${figure(b, unit)}`);
}
