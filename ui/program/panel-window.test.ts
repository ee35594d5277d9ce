// The panel's window in the real program under Xvfb and openbox, driven
// through XTest: Ctrl+W hides it on every page and in every state, with set-up
// skipped as well; after a start over 1,000 items it draws nothing more once
// its first rows are drawn (watched through XDamage); every summon by the
// shortcut puts it at the pointer, moved inside the work area where it would
// leave it, also when it was hidden by a click elsewhere; and a screenshot
// capture that nothing presents ends, giving the panel back its frame, its
// hiding on focus loss and its place at the pointer. Screenshots are kept as
// artefacts.
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ENTRY_URL, missingTools, ProgramHarness, waitFor, type Rect, type WindowGeometry } from "./harness.mjs";
import { artefactFolder } from "../test/artefacts";

const peer = process.env.TESSARON_X11_PEER ?? "";
const missing = missingTools(undefined, ["xwininfo"]) ?? (existsSync(peer) ? null : "the X11 peer is not built (TESSARON_X11_PEER)");
if (missing) console.log(`SKIPPED: ${missing}`);
const artefacts = artefactFolder("panel-window");

const STORED = 1_000;
const SHORTCUT = ["Control_L", "Shift_L", "k"];
// The work area under openbox with no panel or dock: the whole screen.
const SCREEN: Rect = { x: 0, y: 0, width: 1280, height: 800 };

describe.skipIf(missing !== null)("the panel's window in the real program", () => {
  const harness = new ProgramHarness();
  let elsewhere: WindowGeometry;

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    await harness.startDesktop();
    // Another application's window, to click on.
    await harness.showPattern("Elsewhere");
    await harness.startProgram();
    await harness.waitInPage("window.tessaronInterface !== undefined && document.querySelector('[data-host]') !== null", "the interface");
    const id = (await waitFor(() => harness.clientWindow("Elsewhere"), "the other window")) as string;
    elsewhere = (await waitFor(() => {
      const geometry = harness.windowGeometry(id);
      return geometry?.viewable ? geometry : null;
    }, "the other window on the screen")) as WindowGeometry;
  });
  afterAll(() => harness.stop());

  const until = (condition: () => unknown, what: string, limit = 20_000) => waitFor(condition, what, limit);
  const panel = () => {
    const id = harness.panelWindow();
    return id ? harness.windowGeometry(id) : null;
  };
  const shown = () => until(() => panel(), "the panel on the screen");
  const hidden = () => until(() => !harness.panelViewable(), "the panel to leave the screen");
  const onPage = (expression: string, what: string) => harness.waitInPage(expression, what);
  const heading = (text: string) =>
    `Array.from(document.querySelectorAll('h1')).some(function (h) { return h.textContent === ${JSON.stringify(text)}; })`;
  const click = (name: string) =>
    harness.execute(
      `var b = Array.from(document.querySelectorAll('button')).find(function (b) { return b.textContent === ${JSON.stringify(name)}; }); if (!b) return false; b.click(); return true;`,
    );

  /** A click on the other application's window, where the panel does not cover it. */
  function clickElsewhere() {
    const frame = panel()?.frame;
    const inside = (x: number, y: number) =>
      frame !== undefined && x >= frame.x && y >= frame.y && x < frame.x + frame.width && y < frame.y + frame.height;
    const { x, y, width, height } = elsewhere;
    const spots = [
      [x + 10, y + 10],
      [x + width - 10, y + 10],
      [x + 10, y + height - 10],
      [x + width - 10, y + height - 10],
    ];
    const spot = spots.find(([sx, sy]) => !inside(sx!, sy!));
    if (!spot) throw new Error("the panel covers the other window");
    harness.pointer(spot[0]!, spot[1]!, true);
  }

  /**
   * Where the panel's frame goes for a summon at (x, y): centred on the
   * pointer, its top at it, and moved just inside the screen (the work area
   * here) where it would leave it.
   */
  function expectedFrame(x: number, y: number, shape: WindowGeometry) {
    const { width, height } = shape.frame;
    const inside = (at: number, length: number, start: number, room: number) => Math.min(Math.max(at, start), start + room - length);
    return { x: inside(x - Math.floor(shape.width / 2), width, SCREEN.x, SCREEN.width), y: inside(y, height, SCREEN.y, SCREEN.height), width, height };
  }

  async function screenshot(name: string) {
    // The screen as a person sees it, once the panel has drawn.
    await new Promise((done) => setTimeout(done, 500));
    harness.screenshotRoot(join(artefacts, `${name}.png`));
  }

  it("Ctrl+W hides the panel on set-up, after set-up is skipped, in the search field, in a dialog and on a page that is not there", async () => {
    await harness.execute("localStorage.setItem('tessaron.entry', JSON.stringify('local')); return null;");
    await harness.command("POST", "/url", { url: ENTRY_URL });
    await onPage(`location.pathname === '/setup' && ${heading("Set it up!")}`, "the set-up page");
    const states: [string, () => Promise<unknown>][] = [
      ["the set-up page", async () => undefined],
      [
        "the history after Skip for now",
        async () => {
          expect(await click("Skip for now")).toBe(true);
          await onPage(heading("Clipboard history"), "the history");
        },
      ],
      ["the search field", () => harness.execute("document.querySelector('input.search-input').focus(); return null;")],
      [
        "the dialog that creates an item",
        async () => {
          await harness.execute("document.querySelector('[aria-label=\"Create new Item\"]').click(); return null;");
          await onPage("document.querySelector('dialog[open]') !== null", "the dialog");
        },
      ],
      [
        "the not-found page",
        async () => {
          await harness.command("POST", "/url", { url: "tessaron://localhost/hiding" });
          await onPage("document.body.textContent.indexOf('Not Found') >= 0", "the not-found page");
        },
      ],
    ];
    for (const [state, enter] of states) {
      // Without a shortcut, starting the program again is the way back to the panel.
      harness.startAgain();
      await shown();
      await until(() => harness.activeWindowClass() === "tessaron", `the panel's focus on ${state}`);
      await enter();
      harness.press("Control_L", "w");
      await hidden().catch(() => {
        throw new Error(`Ctrl+W left the panel on the screen on ${state}`);
      });
    }
  });

  it("after a start over 1,000 items the panel draws nothing more once its first rows are drawn", async () => {
    // The shortcut stored (so that the panel hides on focus loss) and the items created, then a fresh start of the interface.
    await harness.execute("localStorage.setItem('shortcut', JSON.stringify('CONTROL+SHIFT+K')); return null;");
    const created = await harness.evaluate(
      `Promise.all(Array.from({ length: ${STORED} }, function (_, i) {
        return tessaronBridge.invoke('items_create', { item: { id: 'seed' + String(i).padStart(17, '0'), source: 'manual', text: 'Copied text number ' + i } });
      })).then(function (items) { return items.length; })`,
    );
    expect(created).toEqual({ ok: STORED });
    harness.startAgain();
    const window = (await until(() => harness.panelWindow(), "the panel on the screen")) as string;
    const drawing = await harness.watchDamage(window);
    await harness.command("POST", "/url", { url: ENTRY_URL });
    const firstRows = (await until(
      () => harness.execute("var feed = document.querySelector('[role=feed]'); return feed && feed.querySelector('article.item-row') ? Date.now() : 0;"),
      "the first rows",
    )) as number;
    // Nothing changes from here on: the panel is watched for as long as it
    // went on drawing before (5 s), past the second it gets to settle.
    await new Promise((done) => setTimeout(done, 6_000));
    await drawing.stop();
    const late = drawing.times().filter((time) => time > firstRows + 1_000);
    expect(late.map((time) => time - firstRows)).toEqual([]);
  });

  it("every summon by the shortcut puts the panel at the pointer, also from hidden", async () => {
    // The interface registers the stored shortcut as it starts.
    await until(() => harness.panelViewable(), "the panel");
    let shape = (await shown()) as WindowGeometry;
    for (const [index, [x, y]] of [[200, 100], [1100, 50], [640, 700], [900, 300]].entries()) {
      // Hidden by a click elsewhere (the panel hides when it loses the focus).
      clickElsewhere();
      await hidden();
      harness.pointer(x!, y!);
      const want = expectedFrame(x!, y!, shape);
      const seen: { last: WindowGeometry | null } = { last: null };
      for (let attempt = 0; ; attempt += 1) {
        harness.press(...SHORTCUT);
        try {
          shape = await until(() => {
            seen.last = panel();
            return seen.last !== null && JSON.stringify(seen.last.frame) === JSON.stringify(want) ? seen.last : null;
          }, `the panel at ${JSON.stringify(want)}`, 3_000) as WindowGeometry;
          break;
        } catch {
          // Only the first summon may come before the shortcut is registered.
          if (index > 0 || attempt === 9)
            throw new Error(`summoned at (${x}, ${y}): the panel is at ${JSON.stringify(seen.last?.frame)}, not ${JSON.stringify(want)}`);
        }
      }
      // A press while it shows places it again.
      harness.pointer(x! + 30, y!);
      harness.press(...SHORTCUT);
      const again = expectedFrame(x! + 30, y!, shape);
      await until(() => JSON.stringify(panel()?.frame) === JSON.stringify(again), `the panel at ${JSON.stringify(again)}`);
    }
    await screenshot("summoned-at-the-pointer");
  });

  it("a screenshot capture that nothing presents ends: the panel gets its frame back, hides on focus loss and follows the pointer", async () => {
    // Placed where the whole panel is on the screen, so that its frame is its own.
    const shape = (await shown()) as WindowGeometry;
    harness.pointer(500, 150);
    harness.press(...SHORTCUT);
    const placed = expectedFrame(500, 150, shape);
    const before = (await until(() => {
      const now = panel();
      return now !== null && JSON.stringify(now.frame) === JSON.stringify(placed) ? now : null;
    }, `the panel at ${JSON.stringify(placed)}`)) as WindowGeometry;
    // The title bar offers no screenshot while nothing can show the capture.
    expect(await harness.execute("return document.querySelector('[aria-label=\"Screenshot\"]') === null;")).toBe(true);
    const begun = await harness.evaluate("tessaronInterface.host.screenshot.beginCapture().then(function (capture) { return capture.frame; })");
    expect(begun).toEqual({ ok: { x: 0, y: 0, width: 1280, height: 800 } });
    await until(() => {
      const now = panel();
      return now !== null && !now.fullscreen && JSON.stringify(now.frame) === JSON.stringify(before.frame);
    }, "the panel back in its frame");
    await screenshot("capture-ended");

    clickElsewhere();
    await hidden();
    harness.pointer(500, 200);
    harness.press(...SHORTCUT);
    const want = expectedFrame(500, 200, before);
    await until(() => {
      const now = panel();
      return now !== null && !now.fullscreen && JSON.stringify(now.frame) === JSON.stringify(want);
    }, `the panel at ${JSON.stringify(want)}`);
    await screenshot("summoned-after-the-capture");
    // The capture is over on the native side too: another one may begin.
    const next = await harness.evaluate("tessaronInterface.host.screenshot.beginCapture().then(function () { return tessaronInterface.host.screenshot.endCapture(); })");
    expect(next).toEqual({ ok: null });
    await shown();
  });
});
