// Copies in the real program under Xvfb become stored items: text copied by
// another X11 client is read back from the native store, a copy with HTML
// keeps its markup as a file of the item and leaves no capture folder and is
// written back with both formats when it is picked, a copy marked as
// concealed stores nothing, and a screenshot taken with the title bar's
// button (its picture decoded by the web view, then drawn), an area dragged over another window's coloured quadrants with the
// pointer and "Save screenshot" is an image item with that area's pixels
// kept as a PNG in the item's folder (the screen with the area selected is
// kept as an artefact).
import { execFileSync, spawnSync } from "node:child_process";
import { readdirSync, readFileSync, existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artefactFolder } from "../test/artefacts";
import { missingTools, ProgramHarness, waitFor } from "./harness.mjs";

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
    // Four coloured quadrants for the screenshot to take a part of.
    await harness.showPattern("Pattern");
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

  // The colour of the pixel at (x, y) of a PNG file, as [r, g, b].
  function pixelOf(file: string, x: number, y: number): number[] {
    const raw = execFileSync("convert", [file, "-crop", `1x1+${x}+${y}`, "-depth", "8", "rgb:-"], { env: harness.env, timeout: 20_000 });
    return [...raw.subarray(0, 3)];
  }

  it("a screenshot of an area dragged over another window is saved as an image item with that area's pixels", async () => {
    // The pattern's client area on the screen: red, green / white, blue quadrants.
    const id = (await waitFor(() => harness.clientWindow("Pattern"), "the pattern window")) as string;
    const pattern = (await waitFor(() => {
      const geometry = harness.windowGeometry(id);
      return geometry?.viewable ? geometry : null;
    }, "the pattern on the screen")) as { x: number; y: number; width: number; height: number };
    const middle = { x: pattern.x + pattern.width / 2, y: pattern.y + pattern.height / 2 };
    await harness.waitInPage("document.querySelector('[aria-label=\"Screenshot\"]') !== null", "the screenshot button");
    await harness.clickButton("Screenshot");
    await harness.waitInPage("document.querySelector('dialog.screenshot-overlay[open] img') !== null", "the overlay");
    await waitFor(() => {
      const panel = harness.panelWindow();
      return panel !== null && harness.windowGeometry(panel)?.fullscreen === true;
    }, "the overlay over the screen");
    await harness.waitInPage("document.querySelector('.screenshot-hint') !== null", "the overlay's hint");
    // The web view decodes the staged picture ahead, and only then draws it.
    await harness.waitInPage("document.querySelector('.screenshot-image[data-decoded]') !== null", "the decoded picture");
    // A drag with the real pointer from 100 px up-left of the pattern's middle to 100 px down-right of it.
    harness.pointer(middle.x - 100, middle.y - 100);
    harness.button("down");
    for (const step of [25, 50, 75, 100]) harness.pointer(middle.x - 100 + 2 * step, middle.y - 100 + 2 * step);
    harness.button("up");
    await harness.waitInPage("document.querySelector('.screenshot-size') !== null && document.querySelector('.screenshot-size').textContent === '200 × 200'", "the area's size");
    const artefacts = artefactFolder("capture");
    mkdirSync(artefacts, { recursive: true });
    harness.screenshotRoot(join(artefacts, "screenshot-area.png"));
    await harness.clickButton("Save screenshot");
    const item = await itemWhere((stored) => stored.subType === "screenshot", "of the screenshot");
    expect(item).toMatchObject({ contentType: "image", text: null });
    const assetId = /^asset:(.+)$/.exec(item.image ?? "")?.[1];
    expect(assetId).toBeDefined();
    const file = join(harness.dataDir, "clipboard", "copies", item.id, assetId!);
    const png = readFileSync(file);
    expect([...png.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([200, 200]);
    expect([pixelOf(file, 50, 50), pixelOf(file, 150, 50), pixelOf(file, 50, 150), pixelOf(file, 150, 150)]).toEqual([
      [255, 0, 0],
      [0, 255, 0],
      [255, 255, 255],
      [0, 0, 255],
    ]);
    // The capture is over: the overlay is gone, the panel is back out of full screen, no staged picture is left and nothing is pending.
    await harness.waitInPage("document.querySelector('dialog.screenshot-overlay') === null", "the overlay's end");
    await waitFor(() => {
      const panel = harness.panelWindow();
      return panel === null || harness.windowGeometry(panel)?.fullscreen === false;
    }, "the panel out of full screen");
    expect(readdirSync(join(harness.dataDir, "clipboard", "staging")).filter((name) => name.startsWith("screenshot-"))).toEqual([]);
    expect(await harness.evaluate("tessaronScreenshots.getState().pending.length")).toEqual({ ok: 0 });
  });
});
