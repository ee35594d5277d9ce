// Editing a captured copy in the real program under Xvfb: a text copied
// with xclip becomes a row that carries the capture's rich snapshot; Edit
// on that row, a new text typed through XTest and Save make the row show
// the new text, and picking it pastes the new text into another window and
// leaves it on the clipboard for xclip to read back, also after the program
// starts again. After that paste the next summons puts the keyboard in the
// search field alone. Pictures of the edited row are kept as artefacts.
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HISTORY_SHOWN, missingTools, ProgramHarness, waitFor, type PasteTarget } from "./harness.mjs";
import { artefactFolder } from "../test/artefacts";

const harness = new ProgramHarness();
const missing = missingTools(undefined, ["xwininfo", "import", "xclip"]) ?? (harness.peer ? null : "the X11 peer is not built (TESSARON_X11_PEER)");
if (missing) console.log(`SKIPPED: ${missing}`);
const artefacts = artefactFolder("edit-road");

const SHORTCUT = ["Control_L", "Shift_L", "k"];
const HINT = ". Press Enter or Space to paste";
const COPIED = "Edit me please";
const EDITED = "I was edited";

interface StoredItem {
  id: string;
  text: string | null;
  richContent: { textEdited: boolean } | null;
}

interface Row {
  label: string;
  text: string;
  focused: boolean;
}

/** The feed's rows as drawn: their names, their previews' text and which has focus. */
const ROWS = `return Array.from(document.querySelectorAll('[role="feed"] article.item-row')).map(function (row) {
  var content = row.querySelector('.row-content');
  return { label: row.getAttribute('aria-label'), text: content ? content.textContent : '', focused: document.activeElement === row };
});`;

/** Where the keyboard is, and which rows are drawn with the focus ring, as the web view works their style out. */
const FOCUS = `var active = document.activeElement;
return {
  window: document.hasFocus(),
  active: active ? (active.getAttribute('aria-label') || active.tagName) : null,
  ringed: Array.from(document.querySelectorAll('[role="feed"] article.item-row'))
    .filter(function (row) { return getComputedStyle(row).boxShadow !== 'none'; })
    .map(function (row) { return row.getAttribute('aria-label'); }),
};`;

const clipboardText = () => {
  const read = spawnSync("xclip", ["-o", "-selection", "clipboard", "-t", "UTF8_STRING"], { env: harness.env, timeout: 10_000 });
  return read.status === 0 ? read.stdout.toString() : null;
};

describe.skipIf(missing !== null)("editing a captured copy in the real program", () => {
  let target: PasteTarget;
  const rows = () => harness.execute(ROWS) as Promise<Row[]>;
  const focus = () => harness.execute(FOCUS) as Promise<{ window: boolean; active: string | null; ringed: string[] }>;
  const screenshot = (name: string) => harness.screenshotRoot(join(artefacts, `${name}.png`));
  const stored = async () => (await harness.storedItems<StoredItem>()).find((item) => item.text === COPIED || item.text === EDITED);
  const until = (condition: () => unknown | Promise<unknown>, what: string, limit = 20_000) => waitFor(condition, what, limit);

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    await harness.startOnHistory();
    await harness.untilCopiesAreStored();
  });
  afterAll(() => harness.stop());

  it("an xclip copy edited on its row shows its new text and pastes it", async () => {
    const copied = spawnSync("xclip", ["-selection", "clipboard"], { env: harness.env, input: COPIED, timeout: 10_000 });
    expect(copied.status).toBe(0);
    await until(async () => (await stored())?.text === COPIED, "the stored copy");
    // The capture keeps a rich snapshot of the copy, not yet edited.
    expect((await stored())!.richContent).toMatchObject({ textEdited: false });

    expect(await harness.evaluate("tessaronInterface.host.window.hide()")).toEqual({ ok: null });
    await until(() => !harness.panelViewable(), "the panel to hide");
    target = await harness.openPasteTarget("PasteTarget");
    await until(() => harness.activeWindowClass() === "PasteTarget", "the other application in front");
    await harness.summon(...SHORTCUT);
    await harness.waitInPage("document.hasFocus()", "the panel's focus");
    await until(async () => (await rows())[0]?.label === COPIED + HINT, "the copy's row on top");

    // The keyboard all the way: to the row, its menu, Edit, a new text, Save.
    for (let tab = 0; tab < 8 && !(await rows())[0]?.focused; tab++) harness.press("Tab");
    expect((await rows())[0]?.focused).toBe(true);
    harness.press("Shift_L", "F10");
    await harness.waitInPage("document.activeElement !== null && document.activeElement.getAttribute('role') === 'menuitem'", "the row's menu");
    for (let tab = 0; tab < 6 && (await harness.execute("return document.activeElement.textContent;")) !== "Edit"; tab++) harness.press("Tab");
    harness.press("Return");
    await harness.waitInPage("document.activeElement !== null && document.activeElement.tagName === 'TEXTAREA'", "the editor");
    harness.press("Control_L", "a");
    harness.press("Shift_L", "i");
    harness.type(EDITED.slice(1));
    await harness.waitInPage(`document.activeElement.value === ${JSON.stringify(EDITED)}`, "the new text in the editor");
    harness.press("Tab");
    harness.press("Tab");
    await harness.waitInPage("document.activeElement.textContent === 'Save'", "the Save button");
    harness.press("Return");

    await until(async () => {
      const [first] = await rows();
      return first?.label === EDITED + HINT && first.text === EDITED;
    }, "the row to show the new text");
    expect(await stored()).toMatchObject({ text: EDITED, richContent: { textEdited: true } });
    // The frame after the edit is painted before the picture is taken.
    await harness.evaluate("new Promise(function (done) { requestAnimationFrame(function () { requestAnimationFrame(function () { done(null); }); }); })");
    screenshot("edited-row");

    const pasted = target.nextPaste();
    await harness.execute("document.querySelector('[role=\"feed\"] article.item-row').focus(); return null;");
    harness.press("Return");
    expect(await pasted).toBe(EDITED);
    expect(clipboardText()).toBe(EDITED);
    await until(() => !harness.panelViewable(), "the panel to hide after the paste");
  });

  it("after the paste the next summons focuses the search field alone", async () => {
    await harness.summon(...SHORTCUT);
    await harness.waitInPage(
      "document.hasFocus() && document.activeElement === document.querySelector('input[aria-label=\"Search items\"]')",
      "the search field's focus",
    );
    // The row that was picked is drawn without its ring once the frame settles.
    await until(async () => (await focus()).ringed.length === 0, "the picked row's ring to go", 5_000).catch(() => undefined);
    expect(await focus()).toEqual({ window: true, active: "Search items", ringed: [] });
    screenshot("summoned-after-paste");
  });

  it("after a new start the edited copy still shows and copies its new text", async () => {
    await harness.stopProgram();
    await harness.startProgram();
    await harness.waitInPage(HISTORY_SHOWN, "the history");
    await until(async () => (await rows()).some((row) => row.label === EDITED + HINT && row.text === EDITED), "the edited row after the start");
    screenshot("edited-row-after-start");
    const { id } = (await stored())!;
    // Another owner first, so that what is read back can only be the item's.
    expect(spawnSync("xclip", ["-selection", "clipboard"], { env: harness.env, input: "in between", timeout: 10_000 }).status).toBe(0);
    await until(() => clipboardText() === "in between", "the other owner");
    const written = await harness.evaluate(
      `tessaronInterface.items.client.getItem(${JSON.stringify(id)}).then(function (item) { return tessaronItemActions.copy(item); })`,
    );
    expect(written.err).toBeUndefined();
    expect(clipboardText()).toBe(EDITED);
  });
});
