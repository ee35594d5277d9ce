// The desktop host's ports on the real core and its platform fakes: replay
// onto the pasteboard with the automatic paste, saving to a file, drags out
// of the panel, the global shortcut and the window, the clipboard settings
// with a capture, launch at login, the local MCP switch and a screenshot.
// Each scenario reads back what the fakes or the files now hold.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { nanoid } from "nanoid";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TessaronHost } from "../../src/host/contract";
import { AUTO_PASTE_KEY, SHORTCUT_KEY } from "../../src/host/desktop";
import type { CapturedClipboard } from "../../src/host/native";
import type { ItemActions } from "../../src/items/replay/actions";
import { planReplay, withMissingTypes } from "../../src/items/replay/replay";
import { createItemsClient, type ItemsClient } from "../../src/items/client";
import { actionsOver } from "../../src/testing/captures";
import type { Item } from "../../src/host/item-records";
import type { InvokeChannel } from "../invoke-channel";
import { assetKept, desktopHostOver, fake, keepAsset, memoryStorage, PIXEL_PNG, pngSize, startTool, until } from "./support";

interface Representation {
  type: string;
  text?: string;
  base64?: string;
}
interface Pasteboard {
  changeCount: number;
  items: Array<{ representations: Representation[] }>;
}
interface Keystrokes {
  chords: number;
  accessRequests: number;
  activations: string[];
}
interface Panel {
  visible: boolean;
  level: "panel" | "overlay";
  hotkeys: number;
  topLeft: [number, number];
}
interface Drags {
  begun: Array<{ window: string; files: string[]; typed: Array<[string, string]> }>;
  ended?: boolean;
}

const SHORTCUT = "SUPER+SHIFT+V";
const EDITOR = { pid: 77, bundleId: "org.example.editor", name: "Editor" };

export function describeDesktop() {
  describe("desktop ports", () => {
    let channel: InvokeChannel;
    let host: TessaronHost;
    let items: ItemsClient;
    // The item actions plan each replay, save and drag as the panel's rows do.
    let actions: ItemActions;
    const storage = memoryStorage({ [SHORTCUT_KEY]: SHORTCUT });
    beforeAll(() => {
      channel = startTool();
      host = desktopHostOver(channel, storage);
      items = createItemsClient(channel);
      actions = actionsOver(host.clipboard!, (itemId, assetId) => Promise.resolve(assetKept(channel, itemId, assetId)));
    });
    afterAll(() => channel.close());

    const create = (fields: Partial<Item> & Record<string, unknown>) =>
      items.createItem({ id: nanoid(), source: "manual", ...fields });
    const pasteboard = () => fake<Pasteboard>(channel, "pasteboard");
    const texts = (board: Pasteboard) => board.items.flatMap((i) => i.representations.map((r) => r.text));
    const panel = (args: Record<string, unknown> = {}) => fake<Panel>(channel, "panel", args);

    it("registers the shortcut, whose press summons the panel and reaches the listener; unregistered, it is free", async () => {
      let triggered = 0;
      const stop = host.shortcuts!.onTriggered(() => (triggered += 1));
      await fake(channel, "set_application", EDITOR);
      await fake(channel, "set_frontmost", { pid: EDITOR.pid });
      await fake(channel, "pointer", { x: 900, y: 400 });
      await host.shortcuts!.register(`"${SHORTCUT}"`);
      expect(await fake(channel, "press_shortcut", { shortcut: SHORTCUT })).toEqual({ pressed: true });
      expect(await panel({ waitVisible: true })).toMatchObject({ visible: true, hotkeys: 1 });
      await until(async () => triggered, (n) => n === 1, "the shortcut event");

      await fake(channel, "take_shortcut", { shortcut: "ALT+CONTROL+1" });
      await expect(host.shortcuts!.register("ALT+CONTROL+1")).rejects.toBe(
        'Failed to register shortcut "ALT+CONTROL+1": the key is grabbed by another client',
      );
      await host.shortcuts!.unregister("ALT+CONTROL+1");
      stop();
    });

    it("pastes an item into the application the shortcut was pressed over, then hides the panel", async () => {
      // The summon above remembered the editor in front.
      await host.systemPreferences!.setAutoPaste(true);
      expect(storage.getItem(AUTO_PASTE_KEY)).toBe("true");
      await fake(channel, "keystrokes", { bringsFront: true });
      const item = await create({ text: "pasted text" });
      expect(await actions.paste(item)).toEqual({ missingTypes: [], fidelity: "plain" });
      expect(texts(await pasteboard())).toEqual(["pasted text"]);
      expect(await fake<Keystrokes>(channel, "keystrokes")).toMatchObject({
        chords: 1,
        activations: [EDITOR.bundleId],
      });
      expect(await panel()).toMatchObject({ visible: false });

      // Without the permission to send keys the item is still written.
      await fake(channel, "keystrokes", { access: false });
      const next = await create({ text: "written anyway" });
      await expect(actions.paste(next)).rejects.toMatch(/^Copied to clipboard, but automatic paste failed: /);
      expect(texts(await pasteboard())).toEqual(["written anyway"]);
      expect(await fake<Keystrokes>(channel, "keystrokes", { access: true })).toMatchObject({ chords: 1, accessRequests: 1 });

      // With automatic paste off a pick only writes.
      await host.systemPreferences!.setAutoPaste(false);
      expect(storage.getItem(AUTO_PASTE_KEY)).toBe("false");
      await actions.paste(await create({ text: "only written" }));
      expect(texts(await pasteboard())).toEqual(["only written"]);
      expect((await fake<Keystrokes>(channel, "keystrokes")).chords).toBe(1);
    });

    it("copies an item's kept image back as a picture, and reports a missing one as text", async () => {
      const id = nanoid();
      keepAsset(channel, id, "picture", PIXEL_PNG);
      const image = await items.createItem({ id, source: "manual", text: null, image: "asset:picture" });
      expect(await actions.copy(image)).toEqual({ missingTypes: [], fidelity: "plain" });
      const board = await pasteboard();
      const picture = board.items.flatMap((i) => i.representations).find((r) => r.base64 !== undefined);
      expect(picture).toBeDefined();
      expect(pngSize(Buffer.from(picture!.base64!, "base64"))).toEqual({ width: 1, height: 1 });
      expect((await fake<Keystrokes>(channel, "keystrokes")).chords).toBe(1);

      // Its file gone, the copy falls back to the item's text, the picture reported missing.
      const gone = await create({ text: "caption", image: "asset:absent" });
      // The actions refuse an image that cannot be brought here; the plan below is what they would send.
      expect(await actions.copy(gone)).toBeNull();
      const check = (itemId: string, assetId: string) => Promise.resolve(assetKept(channel, itemId, assetId));
      const { copiedContent, mode, missingTypes } = await planReplay(gone, undefined, check);
      expect(withMissingTypes(await host.clipboard!.copy({ copiedContent, mode }), missingTypes)).toEqual({
        missingTypes: ["public.png"],
        fidelity: "plain",
      });
      expect(texts(await pasteboard())).toEqual(["caption"]);
    });

    it("saves an item's text and a kept image where the save dialog says; a cancelled dialog saves nothing", async () => {
      const folder = join(channel.folders.home, "Documents");
      mkdirSync(folder, { recursive: true });
      const out = join(folder, "saved.txt");
      await fake(channel, "save_dialog", { choose: out });
      expect(await actions.saveToFile(await create({ text: "saved words" }))).toBe(true);
      expect(readFileSync(out, "utf8")).toBe("saved words");

      const id = nanoid();
      keepAsset(channel, id, "shot", PIXEL_PNG);
      const picture = join(folder, "saved.png");
      await fake(channel, "save_dialog", { choose: `file://${picture}` });
      expect(await actions.saveToFile(await items.createItem({ id, source: "manual", image: "asset:shot" }))).toBe(true);
      expect(readFileSync(picture)).toEqual(Buffer.from(PIXEL_PNG));

      await fake(channel, "save_dialog", { cancel: true });
      expect(await actions.saveToFile(await create({ text: "not saved" }))).toBe(false);
      const { shown } = await fake<{ shown: Array<{ name: string }> }>(channel, "save_dialog");
      expect(shown.map((filter) => filter.name)).toEqual(["Text", "Image", "Text"]);
    });

    it("drags an item's files and text out of the panel, one drag at a time", async () => {
      const id = nanoid();
      keepAsset(channel, id, "notes", "kept notes");
      const withFiles = await items.createItem({
        id,
        source: "manual",
        files: [{ name: "notes.txt", mimeType: "text/plain", byteLength: 10, assetId: "notes" }],
      });
      await actions.dragFiles(withFiles);
      let drags = await fake<Drags>(channel, "drag");
      expect(drags.begun).toHaveLength(1);
      expect(drags.begun[0]).toMatchObject({ window: "main", typed: [] });
      expect(drags.begun[0]!.files).toHaveLength(1);
      expect(drags.begun[0]!.files[0]!.endsWith("/notes.txt")).toBe(true);
      expect(readFileSync(drags.begun[0]!.files[0]!, "utf8")).toBe("kept notes");

      const text = await create({ text: "dragged words" });
      await expect(actions.dragText(text)).rejects.toThrow("A drag is already running");
      expect((await fake<Drags>(channel, "drag", { end: "dropped" })).ended).toBe(true);

      await fake(channel, "drag", { start: "refused", failure: "no pointer to drag with" });
      await expect(actions.dragText(text)).rejects.toThrow("Could not start the drag: no pointer to drag with");
      await fake(channel, "drag", { start: "started" });
      await actions.dragText(text);
      drags = await fake<Drags>(channel, "drag", { end: "cancelled" });
      expect(drags.ended).toBe(true);
      const last = drags.begun.at(-1)!;
      expect(last.files).toEqual([]);
      expect(last.typed.map(([, value]) => value)).toEqual(["dragged words"]);
    });

    it("reads and changes the clipboard settings; with integration on a copy elsewhere reaches the capture listener", async () => {
      const before = await host.clipboardSettings!.read();
      expect(before).toMatchObject({ clipboardIntegrationEnabled: false, sourceWebsiteEnabled: false });
      await host.clipboardSettings!.setSourceAttribution(true);
      const captured: CapturedClipboard[] = [];
      const stop = host.clipboard!.captures.subscribe((capture) => captured.push(capture));
      const { count } = await fake<{ count: number }>(channel, "wait_pasteboard_reads", { count: 0 });
      await host.clipboardSettings!.setClipboardIntegration(true);
      const after = await host.clipboardSettings!.read();
      expect(after).toMatchObject({ clipboardIntegrationEnabled: true, sourceAttributionEnabled: true });
      expect(after.epoch).toBeGreaterThan(before.epoch);

      // The monitor's first reading is its starting point; a copy after it is captured.
      await fake(channel, "wait_pasteboard_reads", { count: count + 2, timeoutMs: 60_000 });
      await fake(channel, "set_pasteboard", {
        items: [{ representations: [{ type: "public.utf8-plain-text", text: "copied elsewhere" }] }],
      });
      await until(async () => captured, (seen) => seen.length === 1, "the copy's capture");
      stop();
      expect(captured[0]).toMatchObject({ text: "copied elsewhere", sourceApp: { id: EDITOR.bundleId, name: EDITOR.name } });

      // No browser extension has reported: website detection cannot come on.
      await expect(host.clipboardSettings!.setSourceWebsite(true)).rejects.toBe(
        "Source website detection needs the Tessaron browser extension with site access.",
      );
      await host.clipboardSettings!.setSourceWebsite(false);
      await host.clipboardSettings!.setClipboardIntegration(false);
      expect(await host.clipboardSettings!.read()).toMatchObject({
        clipboardIntegrationEnabled: false,
        sourceWebsiteEnabled: false,
      });
    });

    it("turns launch at login on and reads it back with the system access", async () => {
      expect(await host.systemPreferences!.readSystemAccess()).toMatchObject({ loginItem: "disabled", pasteAccess: "granted" });
      await host.systemPreferences!.setAutoStart(true);
      expect((await host.systemPreferences!.readSystemAccess()).loginItem).toBe("enabled");
      await host.systemPreferences!.setAutoStart(false);
      expect((await host.systemPreferences!.readSystemAccess()).loginItem).toBe("disabled");
    });

    it("switches the local MCP setting in its file beside the item store; the reset removes the file", async () => {
      const file = join(channel.folders.items, "mcp.json");
      expect(await host.localMcp!.getEnabled()).toBe(false);
      expect(await host.localMcp!.setEnabled(true)).toBe(true);
      expect(JSON.parse(readFileSync(file, "utf8"))).toEqual({ enabled: true });
      expect(await host.localMcp!.getEnabled()).toBe(true);
      await items.resetLocalMcpSettings();
      expect(existsSync(file)).toBe(false);
      expect(await host.localMcp!.getEnabled()).toBe(false);
    });

    it("takes a screenshot: staged, presented as the overlay, ended with the panel back, cropped from the kept pixels", async () => {
      await fake(channel, "screen", { access: "denied" });
      await expect(host.screenshot!.beginCapture()).rejects.toEqual({ kind: "screen-recording-access" });
      expect(await fake(channel, "screen", { access: "granted" })).toEqual({ accessRequests: 1, captures: 0 });
      await expect(host.screenshot!.beginCapture()).rejects.toEqual({
        kind: "failed",
        message: "The fake screen has no picture",
      });

      await fake(channel, "screen", { width: 40, height: 30, rgb: [200, 10, 10], bounds: { x: 0, y: 0, width: 40, height: 30 } });
      const capture = await host.screenshot!.beginCapture();
      expect(capture).toMatchObject({ pixelWidth: 40, pixelHeight: 30, frame: { x: 0, y: 0, width: 40, height: 30 } });
      expect(pngSize(readFileSync(capture.src))).toEqual({ width: 40, height: 30 });
      await host.screenshot!.presentCapture();
      expect(await panel()).toMatchObject({ visible: true, level: "overlay" });
      // The overlay closes keeping the pixels; the selection is cut from them afterwards, once.
      await host.screenshot!.endCapture({ keepPixels: true });
      expect(existsSync(capture.src)).toBe(false);
      expect(await panel()).toMatchObject({ level: "panel" });
      const crop = await host.screenshot!.crop({ sx: 5, sy: 5, width: 10, height: 4 });
      expect(pngSize(crop)).toEqual({ width: 10, height: 4 });
      const noneOpen = { kind: "failed", message: "No screenshot is open" };
      await expect(host.screenshot!.crop({ sx: 0, sy: 0, width: 1, height: 1 })).rejects.toEqual(noneOpen);

      // Ended without keeping them, nothing is left to cut.
      await host.screenshot!.beginCapture();
      await host.screenshot!.endCapture();
      await expect(host.screenshot!.crop({ sx: 0, sy: 0, width: 1, height: 1 })).rejects.toEqual(noneOpen);
    });

    it("hides the panel only while a shortcut is stored", async () => {
      // Hidden first, so that the wait below is for this press's summon (which runs
      // on a thread of its own) and not for the panel an earlier case left shown.
      storage.setItem(SHORTCUT_KEY, SHORTCUT);
      await host.window!.hide();
      await panel({ waitVisible: false });
      await fake(channel, "press_shortcut", { shortcut: SHORTCUT });
      await panel({ waitVisible: true });
      storage.setItem(SHORTCUT_KEY, "null");
      await host.window!.hide();
      expect((await panel()).visible).toBe(true);
      storage.setItem(SHORTCUT_KEY, SHORTCUT);
      await host.window!.hide();
      expect((await panel()).visible).toBe(false);
      await host.shortcuts!.unregister(SHORTCUT);
      expect(await fake(channel, "press_shortcut", { shortcut: SHORTCUT })).toEqual({ pressed: false });
      expect((await panel()).hotkeys).toBe(0);
    });
  });
}
