// The panel's window in the real program under Xvfb and openbox, driven
// through XTest: Ctrl+W hides it on every page and in every state, with set-up
// skipped as well; after a start over 1,000 items it draws nothing more once
// its first rows are drawn (watched through XDamage); every summon by the
// shortcut puts it at the pointer, moved inside the work area where it would
// leave it (at the screen's corner, and above a dock), also when it was
// hidden by a click elsewhere; it has no window-manager frame, is kept above,
// out of the pager and of one size, and a drag on its own title bar moves it;
// and a screenshot capture that nothing presents ends, giving the panel back
// its frame, its hiding on focus loss and its place at the pointer.
// Screenshots are kept as artefacts.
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
// The panel's chrome: no window-manager frame, kept above, out of the pager,
// and one size that the user cannot change.
const PANEL_CHROME = { frame: null, above: true, skipPager: true, minimum: [360, 520], maximum: [360, 520] };
// The work area under openbox with no panel or dock: the whole screen.
const SCREEN: Rect = { x: 0, y: 0, width: 1280, height: 800 };
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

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

  /**
   * What the window manager is told of the panel's client window: its frame
   * (null when it names none), whether it is kept above and out of the
   * pager, and its least and largest sizes.
   */
  function chrome() {
    const id = harness.panelWindow();
    if (id === null) return null;
    const extents = /= (\d+), (\d+), (\d+), (\d+)/.exec(harness.xprop(["-id", id, "_NET_FRAME_EXTENTS"]))?.slice(1).map(Number) ?? null;
    const state = harness.xprop(["-id", id, "_NET_WM_STATE"]);
    const hints = harness.xprop(["-id", id, "WM_NORMAL_HINTS"]).split("\n");
    const size = (which: string) => /(\d+) by (\d+)/.exec(hints.find((line) => line.includes(`${which} size`)) ?? "")?.slice(1).map(Number) ?? null;
    return {
      frame: extents === null || extents.every((side) => side === 0) ? null : extents,
      above: state.includes("_NET_WM_STATE_ABOVE"),
      skipPager: state.includes("_NET_WM_STATE_SKIP_PAGER"),
      minimum: size("minimum"),
      maximum: size("maximum"),
    };
  }

  /** Summons the panel with the shortcut at (x, y) and waits until its frame is `want`. */
  async function summonAt(x: number, y: number, want: Rect) {
    harness.pointer(x, y);
    harness.press(...SHORTCUT);
    let last: WindowGeometry | null = null;
    return (await until(() => {
      last = panel();
      return last !== null && JSON.stringify(last.frame) === JSON.stringify(want) ? last : null;
    }, `the panel at ${JSON.stringify(want)}`).catch(() => {
      throw new Error(`summoned at (${x}, ${y}): the panel is at ${JSON.stringify(last?.frame)}, not ${JSON.stringify(want)}`);
    })) as WindowGeometry;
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
          await harness.command("POST", "/url", { url: "tessaron://localhost/no-such-page" });
          await onPage("document.body.textContent.indexOf('Not Found') >= 0", "the not-found page");
        },
      ],
    ];
    for (const [state, enter] of states) {
      // Without a shortcut, starting the program again is the way back to the panel.
      harness.startAgain();
      await shown();
      await until(() => harness.activeWindowClass() === "app.tessaron.desktop", `the panel's focus on ${state}`);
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

  it("at the screen's bottom-right corner the shortcut shows the whole panel, without a frame, kept above, out of the pager and of one size", async () => {
    clickElsewhere();
    await hidden();
    // Centred on the pointer it would reach 180 points past the right edge
    // and 510 past the bottom.
    const placed = await summonAt(1270, 790, { x: 920, y: 280, width: 360, height: 520 });
    // The window itself, not only its frame, is there: the window manager gives it no frame.
    expect({ x: placed.x, y: placed.y, width: placed.width, height: placed.height }).toEqual({ x: 920, y: 280, width: 360, height: 520 });
    expect(chrome()).toEqual(PANEL_CHROME);
    await screenshot("summoned-at-the-bottom-right-corner");
  });

  it("with a dock along the bottom of the screen the shortcut keeps the panel above the dock", async () => {
    const dock = await harness.showDock(40);
    try {
      const workArea = () => /_NET_WORKAREA\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)/.exec(harness.xprop(["-root", "_NET_WORKAREA"]))?.slice(1).map(Number);
      await until(() => JSON.stringify(workArea()) === JSON.stringify([0, 0, 1280, 760]), "openbox to leave the dock out of the work area");
      // The pointer on the dock itself.
      await summonAt(1270, 790, { x: 920, y: 240, width: 360, height: 520 });
      await screenshot("summoned-above-a-dock");
    } finally {
      await dock.stop();
    }
  });

  it("a press and drag on the panel's title bar, away from its buttons, moves the panel", async () => {
    const before = await summonAt(700, 200, { x: 520, y: 200, width: 360, height: 520 });
    // The middle of the bar's empty stretch, in the window's points.
    const spot = (await harness.execute(
      "var r = document.querySelector('header.app-title-bar .app-title-bar-spacer').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
    )) as [number, number];
    // The page notes when its call to move the window has been answered (the
    // window manager then follows the pointer), so that the pointer moves
    // only from then on.
    await harness.execute(
      "var w = tessaronInterface.host.window; var start = w.startDragging; window.dragAsked = false; w.startDragging = function () { return start.apply(w, arguments).then(function (v) { window.dragAsked = true; return v; }); }; return null;",
    );
    const [fromX, fromY] = [before.x + spot[0], before.y + spot[1]];
    // Away from the other window's edges and the screen's, where openbox holds a moving window back.
    const [dx, dy] = [-300, 40];
    const want = { x: before.frame.x + dx, y: before.frame.y + dy, width: before.frame.width, height: before.frame.height };
    harness.pointer(fromX, fromY);
    harness.button("down");
    try {
      await until(() => harness.execute("return window.dragAsked === true;"), "the title bar to ask for the move");
      await sleep(200);
      for (let step = 1; step <= 10; step += 1) {
        harness.pointer(Math.round(fromX + (dx * step) / 10), Math.round(fromY + (dy * step) / 10));
        await sleep(30);
      }
      await until(() => JSON.stringify(panel()?.frame) === JSON.stringify(want), `the panel dragged to ${JSON.stringify(want)}`, 10_000);
    } finally {
      harness.button("up");
    }
    // Let go, it stays there and keeps the focus.
    await sleep(300);
    expect(panel()?.frame).toEqual(want);
    expect(harness.activeWindowClass()).toBe("app.tessaron.desktop");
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
    const begun = await harness.evaluate("tessaronInterface.host.screenshot.beginCapture().then(function (capture) { return capture.frame; })");
    expect(begun).toEqual({ ok: { x: 0, y: 0, width: 1280, height: 800 } });
    await until(() => {
      const now = panel();
      return now !== null && !now.fullscreen && JSON.stringify(now.frame) === JSON.stringify(before.frame);
    }, "the panel back in its frame");
    expect(chrome()).toEqual(PANEL_CHROME);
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
