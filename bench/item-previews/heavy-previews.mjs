// Costly item previews in the real program's web view (WebKitGTK) on a
// private Xvfb: math items of fractions nested 5, 20, 40 and 1,000 deep in
// their numerators, a short markdown item holding the depth-20 formula as
// display math, and a markdown item of 20,000 links. Each item runs in a
// desktop and data folder of its own (a page that freezes takes no other item
// with it), at the top of 30 ordinary items, through four phases:
//
// - stored: the item created, until its row has come to rest (typeset, shown
//   as its source, drawn as markdown or left as plain text);
// - at rest: three seconds with the row in view;
// - scrolling: the list scrolled to its end and back, a step at a time;
// - after a restart: the program started again on the same data, until the
//   row has come to rest once more.
//
// Each phase prints the longest time the page's main thread was busy: the
// longest gap of a heartbeat of zero-delay timers in the page, or the
// slowest answer of the page to the driver when that was longer (a block
// that began before the heartbeat did). A phase that gets no answer within
// 45 s is reported as such and ends the item's run.
//
//   node bench/item-previews/heavy-previews.mjs <program> [item,item...]
//
// The items are ordinary (a line of text: the figures of the page itself),
// math-5, math-20, math-40, math-1000, markdown-math-20 and links; all of
// them unless named.
//
// Not a test: the goal (no item blocks the page more than 100 ms) is judged
// by reading the figures.
import { HISTORY_SHOWN, missingTools, ProgramHarness } from "../../ui/program/harness.mjs";
import { FRACTION_DEPTHS, manyLinks, nestedFractions } from "../../ui/test/heavy-texts.mjs";

const program = process.argv[2] ?? process.env.TESSARON_PROGRAM;
const missing = missingTools(program);
if (missing) {
  console.error(`heavy-previews: ${missing}`);
  process.exit(2);
}

const ITEMS = {
  ordinary: { label: "an ordinary text item, for comparison", text: "A line of ordinary copied text.", subType: null, plain: true },
  ...Object.fromEntries(
    FRACTION_DEPTHS.map((depth) => [`math-${depth}`, { label: `math, fractions ${depth} deep`, text: nestedFractions(depth), subType: "math" }]),
  ),
  "markdown-math-20": { label: "markdown, display math of fractions 20 deep", text: `$$\n${nestedFractions(20)}\n$$`, subType: "markdown" },
  links: { label: "markdown, 20,000 links", text: manyLinks(20_000), subType: "markdown" },
};
const named = process.argv[3]?.split(",") ?? Object.keys(ITEMS);
// Within the harness's own minute for a call to the driver.
const LIMIT = 45_000;
const FILLERS = 30;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Frozen extends Error {}

/** The driver's answer to `script`, with the milliseconds it took; a Frozen error once LIMIT has passed. */
const timed = (harness, script) => answered(harness.execute(script));

/** What a call to the driver answers, with the milliseconds it took; a Frozen error once LIMIT has passed. */
async function answered(call) {
  const started = Date.now();
  let timer;
  call.catch(() => undefined);
  try {
    const value = await Promise.race([
      call,
      new Promise((_, reject) => (timer = setTimeout(() => reject(new Frozen(`no answer within ${LIMIT / 1000} s`)), LIMIT))),
    ]);
    return { value, ms: Date.now() - started };
  } finally {
    clearTimeout(timer);
  }
}

const METER = `
  var meter = (window.previewBench = { longest: 0, last: performance.now(), running: true });
  var beat = function () {
    if (!meter.running) return;
    var now = performance.now();
    meter.longest = Math.max(meter.longest, now - meter.last);
    meter.last = now;
    setTimeout(beat, 0);
  };
  setTimeout(beat, 0);
  return true;`;
const METER_READ = `
  var meter = window.previewBench;
  meter.running = false;
  return Math.max(meter.longest, performance.now() - meter.last);`;

// The newest item's view, at the top of the list, once it has come to rest;
// a plain text item's view is at rest as soon as it is there.
const REST =
  "div.preview-math, code.preview-math--error, .preview-markdown:not([aria-busy]), [data-unrendered]:not([aria-busy])";
const topView = (item) => `
  var row = document.querySelector('[role="feed"] article');
  var view = row && row.querySelector(${JSON.stringify(item.plain ? ".preview-plain" : REST)});
  if (!view) return null;
  if (view.matches('div.preview-math')) return view.querySelector('.katex-error') ? 'typeset with an error' : 'typeset';
  if (view.matches('code')) return view.hasAttribute('data-unrendered') ? 'source' : 'error';
  if (view.matches('.preview-markdown')) return view.querySelector('.katex-display') ? 'markdown with math' : 'markdown';
  return 'plain text';`;

/** Polls `script` until it answers something other than null; answers that and the slowest answer. */
async function until(harness, script) {
  let slowest = 0;
  const deadline = Date.now() + LIMIT;
  for (;;) {
    const { value, ms } = await timed(harness, script);
    slowest = Math.max(slowest, ms);
    if (value !== null) return { value, slowest };
    if (Date.now() > deadline) throw new Frozen(`the row did not come to rest within ${LIMIT / 1000} s`);
    await sleep(50);
  }
}

/** Runs `phase` with the heartbeat going; answers the longest block and what the phase answered. */
async function metered(harness, phase) {
  const installed = await timed(harness, METER);
  const { value, slowest = 0 } = (await phase()) ?? {};
  const longest = (await timed(harness, METER_READ)).value;
  return { block: Math.max(longest, slowest, installed.ms), value };
}

async function runItem(name) {
  const item = ITEMS[name];
  const harness = new ProgramHarness(program);
  const lines = [];
  const report = (phase, figures) => lines.push(`  ${phase}: ${figures}`);
  try {
    await harness.startOnHistory();
    const create = async (id, text, subType) =>
      (
        await answered(
          harness.evaluate(
            `tessaronInterface.items.client.createItem({ id: ${JSON.stringify(id.padEnd(21, "0"))}, source: "manual", text: ${JSON.stringify(text)}, contentType: "text", subType: ${JSON.stringify(subType)} }).then(function () { return true; })`,
          ),
        )
      ).value;
    for (let i = 0; i < FILLERS; i++) await create(`filler${i}`, `An ordinary item, number ${i}, with a line of text.`, null);
    await until(harness, `return document.querySelectorAll('[role="feed"] article').length > 0 ? true : null;`);

    const stored = await metered(harness, async () => {
      const answer = await create("heavy", item.text, item.subType);
      if (!answer?.ok) throw new Error(`the item was not stored: ${JSON.stringify(answer)}`);
      return until(harness, topView(item));
    });
    report("stored", `shown as ${stored.value}, longest block ${Math.round(stored.block)} ms`);

    const rest = await metered(harness, async () => {
      let slowest = 0;
      for (const started = Date.now(); Date.now() - started < 3_000; ) {
        slowest = Math.max(slowest, (await timed(harness, "return 1;")).ms);
        await sleep(200);
      }
      return { slowest };
    });
    report("at rest", `longest block ${Math.round(rest.block)} ms`);

    const scrolling = await metered(harness, async () => {
      let slowest = 0;
      for (const direction of [1, -1])
        for (let step = 0; step < 200; step++) {
          const { value: moved, ms } = await timed(
            harness,
            `var feed = document.querySelector('[role="feed"]'); var before = feed.scrollTop; feed.scrollBy(0, ${direction * 300}); return feed.scrollTop !== before;`,
          );
          slowest = Math.max(slowest, ms);
          if (!moved) break;
          await sleep(50);
        }
      return { ...(await until(harness, topView(item))), slowest };
    });
    report("scrolling", `longest block ${Math.round(scrolling.block)} ms`);

    await harness.stopProgram();
    await harness.startProgram();
    const restarted = await metered(harness, async () => {
      await until(harness, `return ${HISTORY_SHOWN} ? true : null;`);
      return until(harness, topView(item));
    });
    report("after a restart", `shown as ${restarted.value}, longest block ${Math.round(restarted.block)} ms`);
  } catch (error) {
    if (!(error instanceof Frozen)) throw error;
    report("frozen", error.message);
  } finally {
    await harness.stop();
  }
  console.log(`${item.label} (${item.text.length} characters):\n${lines.join("\n")}`);
}

for (const name of named) {
  if (!ITEMS[name]) throw new Error(`no item named ${name}; the items are ${Object.keys(ITEMS).join(", ")}`);
  await runItem(name);
}
