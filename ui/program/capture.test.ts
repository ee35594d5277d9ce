// Copies in the real program under Xvfb become stored items: text copied by
// another X11 client is read back from the native store, a copy with HTML
// keeps its markup as a file of the item and leaves no capture folder and is
// written back with both formats when it is picked, a copy marked as
// concealed stores nothing, and a saved screenshot is an image item with its
// PNG kept in the item's folder.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { missingTools, ProgramHarness } from "./harness.mjs";

const peer = process.env.TESSARON_X11_PEER ?? "";
const missing = missingTools() ?? (existsSync(peer) ? null : "the X11 peer is not built (TESSARON_X11_PEER)");
if (missing) console.log(`SKIPPED: ${missing}`);

interface StoredItem {
  id: string;
  text: string;
  files: { name: string }[] | null;
  image: string | null;
  contentType: string | null;
  subType: string | null;
}

describe.skipIf(missing !== null)("copies become stored items in the real program", () => {
  const harness = new ProgramHarness();

  beforeAll(async () => {
    await harness.startDesktop();
    await harness.startProgram();
    await harness.waitInPage("window.tessaronInterface !== undefined && document.querySelector('[data-host]') !== null", "the interface");
    await harness.untilCopiesAreStored();
  });
  afterAll(() => harness.stop());

  const firstPage = () => harness.storedItems<StoredItem>();

  async function itemWhere(match: (item: StoredItem) => boolean, what: string): Promise<StoredItem> {
    const deadline = Date.now() + 20_000;
    for (;;) {
      const found = (await firstPage()).find(match);
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`no stored item ${what}: ${JSON.stringify(await firstPage())}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  const itemWithText = (text: string) => itemWhere((item) => item.text === text, `with the text ${JSON.stringify(text)}`);

  it("text copied with xclip is stored once as an item with that text", async () => {
    const copied = spawnSync("xclip", ["-selection", "clipboard"], { env: harness.env, input: "hello", timeout: 10_000 });
    expect(copied.status).toBe(0);
    const item = await itemWithText("hello");
    expect((await firstPage()).filter((stored) => stored.text === "hello")).toHaveLength(1);
    expect(item.files ?? []).toEqual([]);
  });

  it("a copy of HTML and text keeps both and leaves no capture folder", async () => {
    await harness.offer({ "text/html": "<p>Hello <b>bold</b> world</p>", UTF8_STRING: "Hello bold world" });
    const item = await itemWithText("Hello bold world");
    const copies = join(harness.dataDir, "clipboard", "copies", item.id);
    expect(readdirSync(copies).length).toBeGreaterThan(0);
    // A capture's folder sits beside the kept copies and the drop staging until the road releases it.
    const left = () => readdirSync(join(harness.dataDir, "clipboard")).filter((name) => name !== "copies" && name !== "staging");
    const deadline = Date.now() + 10_000;
    while (left().length > 0 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
    expect(left()).toEqual([]);
  });

  // What another client reads of the clipboard as that target, or null when it is not offered.
  function clipboardAs(target: string): string | null {
    const read = spawnSync("xclip", ["-o", "-selection", "clipboard", "-t", target], { env: harness.env, timeout: 10_000 });
    return read.status === 0 ? read.stdout.toString() : null;
  }

  it("picking the stored HTML item writes its markup and its text back to the clipboard", async () => {
    const html = "<p>Back <i>again</i></p>";
    await harness.offer({ "text/html": html, UTF8_STRING: "Back again" });
    const { id } = await itemWithText("Back again");
    // Another owner first, so that what is read back can only be the item's.
    const copied = spawnSync("xclip", ["-selection", "clipboard"], { env: harness.env, input: "in between", timeout: 10_000 });
    expect(copied.status).toBe(0);
    await itemWithText("in between");
    // The row's copy path: the stored item through the desktop host, as the row hands it over.
    const written = await harness.evaluate(
      `tessaronInterface.items.client.getItem(${JSON.stringify(id)}).then(function (item) { return tessaronItemActions.copy(item); })`,
    );
    expect(written.err).toBeUndefined();
    expect(written.ok).toEqual({ missingTypes: [], fidelity: "original_formats" });
    expect(clipboardAs("text/html")).toBe(html);
    expect(clipboardAs("UTF8_STRING")).toBe("Back again");
    // The program's own write is not taken for a new copy.
    const after = spawnSync("xclip", ["-selection", "clipboard"], { env: harness.env, input: "after the way back", timeout: 10_000 });
    expect(after.status).toBe(0);
    await itemWithText("after the way back");
    expect((await firstPage()).filter((item) => item.text === "Back again")).toHaveLength(1);
  });

  it("a concealed copy stores nothing", async () => {
    await harness.offer({ UTF8_STRING: "secret password", "x-kde-passwordManagerHint": "secret" });
    // A later copy shows the concealed one was passed over rather than still on its way.
    const copied = spawnSync("xclip", ["-selection", "clipboard"], { env: harness.env, input: "after the secret", timeout: 10_000 });
    expect(copied.status).toBe(0);
    await itemWithText("after the secret");
    expect((await firstPage()).some((item) => item.text === "secret password")).toBe(false);
  });

  it("a saved screenshot is an image item whose PNG of the chosen area is kept in the item's folder", async () => {
    const begun = await harness.evaluate("tessaronInterface.host.screenshot.beginCapture()");
    expect(begun.err).toBeUndefined();
    const saved = await harness.evaluate("tessaronScreenshots.getState().run('save', { sx: 8, sy: 4, width: 64, height: 32 })");
    expect(saved.err).toBeUndefined();
    const item = await itemWhere((stored) => stored.subType === "screenshot", "of the screenshot");
    expect(item).toMatchObject({ contentType: "image", text: null });
    const assetId = /^asset:(.+)$/.exec(item.image ?? "")?.[1];
    expect(assetId).toBeDefined();
    const png = readFileSync(join(harness.dataDir, "clipboard", "copies", item.id, assetId!));
    expect([...png.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([64, 32]);
    // The capture is over: no staged picture is left and nothing is pending.
    expect(readdirSync(join(harness.dataDir, "clipboard", "staging")).filter((name) => name.startsWith("screenshot-"))).toEqual([]);
    expect(await harness.evaluate("tessaronScreenshots.getState().pending.length")).toEqual({ ok: 0 });
  });
});
