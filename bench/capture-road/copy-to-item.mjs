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
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { missingTools, ProgramHarness } from "../../ui/program/harness.mjs";

const program = process.argv[2] ?? process.env.TESSARON_PROGRAM;
const peer = process.argv[3] ?? process.env.TESSARON_X11_PEER;
const textRuns = Number(process.argv[4] ?? 21);
const pngRuns = Number(process.argv[5] ?? 7);
const missing = missingTools(program, ["xclip"]) ?? (peer && existsSync(peer) ? null : "the X11 peer is not built");
if (missing) {
  console.error(`copy-to-item: ${missing}`);
  process.exit(2);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---------------------------------------------------------------------------
// A PNG of noise (it does not compress) of about 5 MB, different every run.

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "latin1");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function noisePng(width, height, seed) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let state = (seed * 2654435761) >>> 0 || 1;
  for (let i = 0; i < raw.length; i++) {
    if (i % (width * 3 + 1) === 0) continue; // filter byte 0
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    raw[i] = state & 0xff;
  }
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  return Buffer.concat([signature, chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw, { level: 1 })), chunk("IEND", Buffer.alloc(0))]);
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

const harness = new ProgramHarness(program);
const scratch = mkdtempSync(join(tmpdir(), "tessaron-copy-bench-"));
const peers = [];

// The peer owns the clipboard with these targets; answers the time it said so.
function offer(targets) {
  const args = ["copy"];
  for (const [target, content] of Object.entries(targets)) {
    const file = join(scratch, `${peers.length}-${target.replace(/\W/g, "_")}`);
    writeFileSync(file, content);
    args.push(target, file);
  }
  const child = spawn(peer, args, { env: harness.env, stdio: ["ignore", "pipe", "ignore"] });
  peers.push(child);
  return new Promise((resolve, reject) => {
    child.stdout.on("data", (data) => {
      if (data.toString().includes("ready")) resolve(Date.now());
    });
    child.on("exit", (code) => reject(new Error(`the peer ended with ${code} before owning the clipboard`)));
  });
}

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
  const owned = await offer(targets);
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
  const deadline = Date.now() + 20_000;
  while (((await harness.evaluate("tessaronInterface.host.clipboardSettings.read()")).ok ?? {}).clipboardIntegrationEnabled !== true) {
    if (Date.now() > deadline) throw new Error("clipboard integration was never switched on");
    await sleep(100);
  }
  await harness.execute(PROBES);
  // The first copy after integration comes on is taken as already seen: copy until one is stored.
  for (let attempt = 0; ; attempt++) {
    spawnSync("xclip", ["-selection", "clipboard"], { env: harness.env, input: `warming up ${attempt}`, timeout: 10_000 });
    const stored = await settled("copyToItemBench.creates.some(function (c) { return c.answered !== null; })", 2_000).catch(() => false);
    if (stored) break;
    if (attempt === 9) throw new Error("no copy ever became a stored item");
  }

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
  for (const child of peers) if (child.exitCode === null) child.kill("SIGTERM");
  await harness.stop();
  rmSync(scratch, { recursive: true, force: true });
}
