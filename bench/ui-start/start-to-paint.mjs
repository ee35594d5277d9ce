// Start to first paint of the interface in the real program: the time from
// the program's process start (as /proc records it, in 10 ms steps) to the
// first frame drawn after the interface mounted (its "tessaron:first-paint"
// mark). Each run starts the program afresh through WebKitWebDriver on a
// private Xvfb; the median and the spread of the runs are printed, with the
// two parts of it: the program up to the start of the page's load, and the
// page's load to its first paint.
//
//   node bench/ui-start/start-to-paint.mjs <program> [runs]
//
// Not a test: the goal (under 1.0 s on 2 cores) is judged by reading it.
import { missingTools, ProgramHarness } from "../../ui/program/harness.mjs";

const program = process.argv[2] ?? process.env.TESSARON_PROGRAM;
const runs = Number(process.argv[3] ?? 7);
const missing = missingTools(program);
if (missing) {
  console.error(`start-to-paint: ${missing}`);
  process.exit(2);
}

const harness = new ProgramHarness(program);
const figures = [];
const native = [];
const page = [];
try {
  await harness.startDesktop();
  for (let run = 0; run < runs; run++) {
    await harness.startProgram({ navigate: false });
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
