// Items pulled from another device whose rich content this interface cannot
// read, in the real program under Xvfb: snapshots of three shapes and of a
// newer version, applied through the items sync command as the sync engine
// applies a pull, are kept unchanged by the store and drawn as rows from
// their text (or as unavailable), also after a new start; each is copied as
// its text (read back with xclip), one is pasted from its row into another
// window, and each row's delete removes its item.
import { spawnSync } from "node:child_process";
import { nanoid } from "nanoid";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HISTORY_SHOWN, missingTools, ProgramHarness, waitFor } from "./harness.mjs";
import { UNREADABLE_RICH_SHAPES } from "../src/testing/rich-shapes";

const harness = new ProgramHarness();
const missing = missingTools(undefined, ["xclip"]) ?? (harness.peer ? null : "the X11 peer is not built (TESSARON_X11_PEER)");
if (missing) console.log(`SKIPPED: ${missing}`);

const js = (value: unknown) => JSON.stringify(value);
const SHORTCUT = ["Control_L", "Shift_L", "k"];
const HINT = ". Press Enter or Space to paste";
const UNAVAILABLE = "Native content preserved; preview unavailable";

interface Pulled {
  id: string;
  text: string | null;
  richContent: unknown;
}

const now = Date.now();
const PULLED: Pulled[] = [
  ...UNREADABLE_RICH_SHAPES.map(([name, richContent]) => ({ id: nanoid(), text: `pulled: ${name}`, richContent })),
  { id: nanoid(), text: null, richContent: { version: 99, items: [{ kind: "future" }] } },
];
const snapshots = PULLED.map((item, index) => ({
  id: item.id,
  rev: `${now}-000000-${nanoid()}`,
  source: "clipboard",
  text: item.text,
  contentType: "rich_content",
  richContent: item.richContent,
  createdAt: now - index * 1_000,
  updatedAt: now - index * 1_000,
  tags: [],
}));

interface Row {
  id: string;
  label: string;
  content: string;
}

/** The feed's rows as drawn, newest first: their items, names and previews' text. */
const ROWS = `return Array.from(document.querySelectorAll('[role="feed"] article.item-row')).map(function (row) {
  var content = row.querySelector('.row-content');
  return { id: row.getAttribute('data-item-id'), label: row.getAttribute('aria-label'), content: content ? content.textContent : '' };
});`;

const clipboardText = () => {
  const read = spawnSync("xclip", ["-o", "-selection", "clipboard", "-t", "UTF8_STRING"], { env: harness.env, timeout: 10_000 });
  return read.status === 0 ? read.stdout.toString() : null;
};

describe.skipIf(missing !== null)("pulled items of unreadable rich content in the real program", () => {
  const rows = () => harness.execute(ROWS) as Promise<Row[]>;
  const broken = () => harness.execute("return document.body.textContent.includes('Something went wrong');");
  const until = (condition: () => unknown | Promise<unknown>, what: string) => waitFor(condition, what, 20_000);
  const drawn = () =>
    waitFor(
      async () => {
        const seen = await rows();
        return seen.length === PULLED.length && seen.every((row, index) => row.id === PULLED[index]!.id) ? seen : null;
      },
      "a row for every pulled item",
      20_000,
    );

  beforeAll(async () => {
    await harness.startOnHistory();
  });
  afterAll(() => harness.stop());

  it("keeps the pulled records unchanged and draws each as a row from its text, also after a new start", async () => {
    expect(await harness.evaluate(`tessaronInterface.items.client.syncStore.applyRemote(${js(snapshots)})`)).toEqual({ ok: null });
    const stored = await harness.storedItems<Pulled>();
    for (const item of PULLED) expect(stored.find((entry) => entry.id === item.id)?.richContent).toEqual(item.richContent);

    for (const round of ["first", "after a new start"]) {
      if (round !== "first") {
        await harness.stopProgram();
        await harness.startProgram();
        await harness.waitInPage(HISTORY_SHOWN, "the history");
      }
      const seen = (await drawn())!;
      expect(seen.map((row) => [row.label.endsWith(HINT), row.content])).toEqual(
        PULLED.map((item) => [true, item.text ?? UNAVAILABLE]),
      );
      expect(seen.slice(0, -1).map((row) => row.label)).toEqual(PULLED.slice(0, -1).map((item) => item.text + HINT));
      expect(await broken()).toBe(false);
    }
  });

  it("copies each as its text; one without text is refused with a clear message", async () => {
    for (const item of PULLED) {
      const written = await harness.evaluate(
        `tessaronInterface.items.client.getItem(${js(item.id)}).then(function (item) { return tessaronItemActions.copy(item); })`,
      );
      if (item.text === null) {
        expect(written).toEqual({ err: expect.stringContaining("No text content to copy") });
        continue;
      }
      expect(written.err).toBeUndefined();
      expect(clipboardText()).toBe(item.text);
    }
  });

  it("pastes the newer version's row into another window by its key", async () => {
    const newer = PULLED.find((item) => item.text === "pulled: a newer version")!;
    expect(await harness.evaluate("tessaronInterface.host.window.hide()")).toEqual({ ok: null });
    await until(() => !harness.panelViewable(), "the panel to hide");
    const target = await harness.openPasteTarget("PasteTarget");
    await until(() => harness.activeWindowClass() === "PasteTarget", "the other application in front");
    await harness.summon(...SHORTCUT);
    await harness.waitInPage("document.hasFocus()", "the panel's focus");
    await drawn();
    const pasted = target.nextPaste();
    await harness.execute(`document.querySelector('article.item-row[data-item-id=${js(newer.id)}]').focus(); return null;`);
    harness.press("Return");
    expect(await pasted).toBe(newer.text);
    expect(clipboardText()).toBe(newer.text);
    await until(() => !harness.panelViewable(), "the panel to hide after the paste");
  });

  it("deletes each item from its row", async () => {
    await harness.summon(...SHORTCUT);
    await harness.waitInPage("document.hasFocus()", "the panel's focus");
    for (let left = PULLED.length - 1; left >= 0; left--) {
      await harness.clickButton("Delete item");
      await until(async () => (await rows()).length === left, `${left} rows left`);
    }
    const stored = await harness.storedItems<Pulled>();
    expect(stored.filter((entry) => PULLED.some((item) => item.id === entry.id))).toEqual([]);
    expect(await broken()).toBe(false);
  });
});
