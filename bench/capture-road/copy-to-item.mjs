// Copy to stored item through the whole road in the real program: another
// X11 client takes the clipboard with 1 KB of text, or with a 5 MB PNG, and
// the time runs from its taking ownership to the answer of `items_create`
// in the interface. The program runs on a private Xvfb through
// WebKitWebDriver; the page notes when the capture event arrives and when
// the create is sent and answered, so each figure is split into the native
// part (ownership to the event: the monitor's poll, the read, the capture
// folder, the event) and the interface's part (the event to the stored
// item: the files moved into the item's folder, the capture folder
// released, the create). Medians and spreads are printed.
//
//   node bench/capture-road/copy-to-item.mjs <program> <x11-peer> [text runs] [png runs]
//
// Not a test: the goal for text (one 100 ms poll plus 30 ms) is judged by
// reading it.
import { existsSync } from "node:fs";
import { missingTools, ProgramHarness } from "../../ui/program/harness.mjs";
import { encodePng } from "../../ui/program/png.mjs";

const program = process.argv[2] ?? process.env.TESSARON_PROGRAM;
const peer = process.argv[3] ?? process.env.TESSARON_X11_PEER;
const textRuns = Number(process.argv[4] ?? 21);
const pngRuns = Number(process.argv[5] ?? 7);
const missing = missingTools(program) ?? (peer && existsSync(peer) ? null : "the X11 peer is not built");
if (missing) {
  console.error(`copy-to-item: ${missing}`);
  process.exit(2);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---------------------------------------------------------------------------
// A PNG of noise (it does not compress) of about 5 MB, different every run.

function noisePng(width, height, seed) {
  const rgb = Buffer.alloc(width * height * 3);
  let state = (seed * 2654435761) >>> 0 || 1;
  for (let i = 0; i < rgb.length; i++) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    rgb[i] = state & 0xff;
  }
  return encodePng(width, height, rgb, 1);
}

// ---------------------------------------------------------------------------

const PROBES = `
  var bench = (window.copyToItemBench = { events: [], creates: [] });
  var now = function () { return performance.timeOrigin + performance.now(); };
  tessaronInterface.host.clipboard.captures.subscribe(function (capture) {
    bench.events.push({ at: now(), text: capture.text === null ? null : capture.text.slice(0, 24) });
  });
  var store = tessaronInterface.items.store;
  var create = store.createItem;
  store.createItem = function (item) {
    var entry = { sent: now(), answered: null, contentType: item.contentType, text: item.text === undefined ? null : item.text.slice(0, 24) };
    bench.creates.push(entry);
    return create.call(store, item).then(function (stored) { entry.answered = now(); return stored; });
  };
  return true;
`;

const harness = new ProgramHarness(program, peer);

async function settled(expression, limit = 30_000) {
  const deadline = Date.now() + limit;
  for (;;) {
    const value = await harness.execute(`return ${expression};`);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
    await sleep(20);
  }
}

// One copy: the times from ownership to the event, to the create sent, to its answer.
async function measure(targets, matches) {
  await harness.execute("copyToItemBench.events = []; copyToItemBench.creates = []; return true;");
  const owned = await harness.offer(targets);
  const create = await settled(
    `copyToItemBench.creates.filter(function (c) { return c.answered !== null && (${matches}); })[0] || null`,
  );
  const event = (await harness.execute("return copyToItemBench.events[0] || null;")) ?? { at: NaN };
  return { toEvent: event.at - owned, toSent: create.sent - owned, toStored: create.answered - owned };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${Math.round(Math.min(...values))}-${Math.round(Math.max(...values))}`;

function report(name, runs) {
  const pick = (key) => runs.map((run) => run[key]);
  const stored = pick("toStored");
  const native = pick("toEvent");
  const road = runs.map((run) => run.toStored - run.toEvent);
  const create = runs.map((run) => run.toStored - run.toSent);
  console.log(
    `${name}: ownership to stored item median ${Math.round(median(stored))} ms (${spread(stored)} ms over ${runs.length} runs); ` +
      `ownership to the capture event ${Math.round(median(native))} ms (${spread(native)}); ` +
      `event to stored item ${Math.round(median(road))} ms (${spread(road)}), of it items_create ${Math.round(median(create))} ms (${spread(create)})`,
  );
}

try {
  await harness.startDesktop();
  await harness.startProgram();
  await harness.waitInPage("window.tessaronInterface !== undefined && document.querySelector('[data-host]') !== null", "the interface");
  await harness.untilCopiesAreStored();
  await harness.execute(PROBES);

  const text = [];
  for (let run = 0; run < textRuns; run++) {
    const head = `copy ${run} `;
    const body = head + "x".repeat(1024 - head.length);
    text.push(await measure({ UTF8_STRING: body }, `c.text !== null && c.text.indexOf(${JSON.stringify(head)}) === 0`));
    await sleep(150);
  }
  report("1 KB text", text);

  const png = [];
  let bytes = 0;
  for (let run = 0; run < pngRuns; run++) {
    const picture = noisePng(1400, 1250, run + 1);
    bytes = picture.length;
    png.push(await measure({ "image/png": picture }, `c.contentType === "image"`));
    await sleep(300);
  }
  report(`${(bytes / 1e6).toFixed(1)} MB PNG`, png);
} finally {
  await harness.stop();
}
