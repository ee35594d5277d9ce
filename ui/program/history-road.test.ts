// The history panel's whole road in the real program under Xvfb: with a
// shortcut stored, a text, an HTML snippet and a PNG copied by other X11
// clients become rows; with another application's window in front, the
// shortcut pressed through XTest summons the panel with the three rows
// newest first and the picture drawn; typing searches, the keyboard moves
// to a row, and Enter pastes its text into that other window and hides the
// panel. Pictures of the screen at each step are kept as artefacts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { missingTools, ProgramHarness, waitFor, type PasteTarget } from "./harness.mjs";
import { encodePng } from "./png.mjs";
import { artefactFolder } from "../test/artefacts";

const harness = new ProgramHarness();
const missing = missingTools(undefined, ["xwininfo", "import"]) ?? (harness.peer ? null : "the X11 peer is not built (TESSARON_X11_PEER)");
if (missing) console.log(`SKIPPED: ${missing}`);
const artefacts = artefactFolder("history-road");

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

const until = (condition: () => unknown | Promise<unknown>, what: string, limit = 20_000) => waitFor(condition, what, limit);

const HINT = ". Press Enter or Space to paste";
const TEXT = "notes from the road";
const HTML = { markup: "<p>road <b>notes</b> in bold</p>", text: "road notes in bold" };

/** A 48 x 32 picture, red on the left half and blue on the right. */
function picture(): Buffer {
  const rgb = Buffer.alloc(48 * 32 * 3);
  for (let pixel = 0; pixel < 48 * 32; pixel++) rgb.set(pixel % 48 < 24 ? [220, 40, 40] : [40, 40, 220], pixel * 3);
  return encodePng(48, 32, rgb);
}

interface Row {
  label: string;
  focused: boolean;
}

/** The feed's rows as drawn, in order: their accessible names and which has focus. */
const ROWS = `return Array.from(document.querySelectorAll('[role="feed"] article.item-row')).map(function (row) {
  return { label: row.getAttribute('aria-label'), focused: document.activeElement === row };
});`;

describe.skipIf(missing !== null)("the history panel's road in the real program", () => {
  let target: PasteTarget;
  const rows = () => harness.execute(ROWS) as Promise<Row[]>;
  const labels = async () => (await rows()).map((row) => row.label);
  const screenshot = (name: string) => harness.screenshotRoot(join(artefacts, `${name}.png`));

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    await harness.startOnHistory();
    await harness.untilCopiesAreStored();
  });
  afterAll(() => harness.stop());

  it("three copies by other clients are rows, newest first, when the shortcut summons the panel over another application", async () => {
    const stored = (text: string | null, contentType?: string) =>
      until(
        async () => (await harness.storedItems()).some((item) => item.text === text && (!contentType || item.contentType === contentType)),
        `the copy of ${text ?? contentType}`,
      );
    await harness.offer({ UTF8_STRING: TEXT });
    await stored(TEXT);
    await harness.offer({ "text/html": HTML.markup, UTF8_STRING: HTML.text });
    await stored(HTML.text);
    await harness.offer({ "image/png": picture() });
    await stored(null, "image");

    // The panel out of the way, and another application's window in front of it.
    expect(await harness.evaluate("tessaronInterface.host.window.hide()")).toEqual({ ok: null });
    await until(() => !harness.panelViewable(), "the panel to hide");
    target = await harness.openPasteTarget("PasteTarget");
    await until(() => harness.activeWindowClass() === "PasteTarget", "the other application in front");

    await harness.summon("Control_L", "Shift_L", "k");
    // The summons puts the keyboard in the search field.
    await harness.waitInPage(
      "document.hasFocus() && document.activeElement === document.querySelector('input[aria-label=\"Search items\"]')",
      "the search field's focus",
    );
    await until(async () => (await rows()).length >= 4, "the rows");
    const [image, html, text, warmUp] = await labels();
    expect(image).toMatch(new RegExp(`^Image item, .+${HINT.replace(/\./g, "\\.")}$`));
    expect([html, text]).toEqual([HTML.text + HINT, TEXT + HINT]);
    expect(warmUp).toMatch(/^warming up \d+\. /);
    // The only page is in: every row knows the size of the set.
    const sizes = (await harness.execute(
      "return Array.from(document.querySelectorAll('[role=\"feed\"] article.item-row')).map(function (a) { return a.getAttribute('aria-setsize'); });",
    )) as string[];
    expect(new Set(sizes)).toEqual(new Set([String(sizes.length)]));
    // The picture's preview is drawn from the item's kept file.
    await harness.waitInPage(
      "(function () { var img = document.querySelector('[role=\"feed\"] article.item-row img'); return img !== null && img.complete && img.naturalWidth === 48 && img.naturalHeight === 32; })()",
      "the picture's preview",
    );
    await sleep(500); // the frame after the picture is painted
    screenshot("summoned");
  });

  it("typing searches, the keyboard moves to a row, and Enter pastes it into the other application and hides the panel", async () => {
    harness.type("notes");
    await until(async () => JSON.stringify(await labels()) === JSON.stringify([HTML.text + HINT, TEXT + HINT]), "the rows that match");
    expect(await harness.execute("return document.querySelector('input[aria-label=\"Search items\"]').value;")).toBe("notes");
    await sleep(300);
    screenshot("searched");

    // From the search field the keyboard reaches the list, then moves on a row.
    for (let tab = 0; tab < 8 && !(await rows()).some((row) => row.focused); tab++) harness.press("Tab");
    expect((await rows()).map((row) => row.focused)).toEqual([true, false]);
    harness.press("Next");
    await until(async () => (await rows())[1]?.focused, "the second row's focus", 5_000);
    screenshot("chosen");

    expect(target.pasted()).toEqual([]);
    const pasted = target.nextPaste();
    harness.press("Return");
    expect(await pasted).toBe(TEXT);
    await until(() => !harness.panelViewable(), "the panel to hide after the paste");
    expect(harness.activeWindowClass()).toBe("PasteTarget");
    await sleep(200);
    screenshot("pasted");
    expect(target.pasted()).toEqual([TEXT]);
  });
});
