// SIGTERM to the end of the real program: the time from the signal to the
// program's process being gone, on a fresh profile and on one used for a
// while: a copy of a seeded history, left alone while the search index of
// a file made before it is filled in the background, then a run of copies
// from another client. Each run starts the program afresh through
// WebKitWebDriver on a private Xvfb; the median and the spread of the runs
// are printed for each profile, with the size of the store's log (its -wal
// file) at the signal.
//
//   node bench/program-exit/term-to-exit.mjs <program> <x11 peer> <seeded history .db> [runs] [copies] [seconds alone]
//
// The seeded file is copied, never opened in place. Not a test: read the
// figures.
import { copyFileSync, existsSync, mkdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { missingTools, ProgramHarness } from "../../ui/program/harness.mjs";

const program = process.argv[2] ?? process.env.TESSARON_PROGRAM;
const peer = process.argv[3] ?? process.env.TESSARON_X11_PEER;
const seed = process.argv[4];
const runs = Number(process.argv[5] ?? 5);
const copies = Number(process.argv[6] ?? 100);
const alone = Number(process.argv[7] ?? 45);
const missing = missingTools(program) ?? (seed && existsSync(seed) ? null : `no seeded history at ${seed ?? ""}`);
if (missing) {
  console.error(`term-to-exit: ${missing}`);
  process.exit(2);
}
// Where the program keeps its store (its data folder under XDG_DATA_HOME).
const IDENTIFIER = "app.tessaron.desktop";
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const harness = new ProgramHarness(program, peer);
const figures = { fresh: [], used: [] };
const logs = [];
try {
  await harness.startDesktop();
  const data = join(harness.home, "data", IDENTIFIER);
  for (let run = 0; run < runs; run++) {
    for (const profile of ["fresh", "used"]) {
      harness.clearProfile();
      if (profile === "used") {
        mkdirSync(data, { recursive: true, mode: 0o700 });
        copyFileSync(seed, join(data, "tessaron.db"));
      }
      await harness.startProgram();
      await harness.waitInPage("window.tessaronInterface !== undefined", "the interface");
      if (profile === "used") {
        await harness.untilCopiesAreStored();
        await sleep(alone * 1000);
        for (let n = 0; n < copies; n++) {
          await harness.offer({ UTF8_STRING: `copy ${n} of run ${run}, a few words to index ${Date.now()}` });
          await sleep(100);
        }
        // The last copies stored and the page read again.
        await sleep(2000);
        const wal = join(data, "tessaron.db-wal");
        logs.push(existsSync(wal) ? statSync(wal).size : 0);
      }
      const pid = harness.programPid();
      if (!pid) throw new Error("the program's window was not found");
      const signalled = performance.now();
      process.kill(pid, "SIGTERM");
      // Looked for every millisecond (the harness's waits look every 50 ms).
      while (existsSync(`/proc/${pid}`)) {
        if (performance.now() - signalled > 20_000) throw new Error("the program did not end within 20 s");
        await sleep(1);
      }
      figures[profile].push(performance.now() - signalled);
      // The driver lets the session go once told, the program being gone.
      await harness.http("DELETE", `/session/${harness.session}`).catch(() => undefined);
      harness.session = null;
    }
  }
} finally {
  await harness.stop();
}
const median = (values) => Math.round([...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]);
const spread = (values) => values.map((v) => Math.round(v)).join(", ");
const mib = (bytes) => (bytes / 1048576).toFixed(1);
console.log(
  `SIGTERM to exit: fresh profile median ${median(figures.fresh)} ms (${spread(figures.fresh)} ms); ` +
    `used (seeded history, ${alone} s alone, then ${copies} copies) median ${median(figures.used)} ms (${spread(figures.used)} ms); ` +
    `store log at the signal: ${logs.map(mib).join(", ")} MiB`,
);
