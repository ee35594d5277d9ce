import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { recordingBridge, settle } from "../../test/recording-bridge";
import type { Item } from "./item-records";
import { itemFixture } from "../testing/fake-native";
import { warmDragRequest } from "../history/row/drag";
import { actionsOver } from "../testing/captures";
import { CAPABILITY_NAMES } from "./capabilities";
import { checkHostContract, type TessaronHost } from "./contract";
import {
  CAPTURE_PRESENT_PATIENCE_MS,
  createDesktopHost,
  createSaveDialogMarker,
  WINDOW_BLUR_EVENT,
  type DesktopHostOptions,
} from "./desktop";
import { UploadError } from "./upload";

function item(fields: Partial<Item> = {}): Item {
  return itemFixture("it1", Date.parse("2024-01-01T00:00:00.000Z"), { text: "hello", ...fields });
}

function desktop({ shellPlatform, ...options }: Partial<DesktopHostOptions> & { shellPlatform?: unknown } = {}) {
  const recorder = recordingBridge(shellPlatform !== undefined ? { platform: shellPlatform } : {});
  const host = createDesktopHost({ channel: recorder.channel, webAppBaseUrl: "https://app.example", ...options });
  return { recorder, host };
}

const ticket = {
  strategy: "put" as const,
  method: "PUT" as const,
  url: "https://b.s3.amazonaws.com/k",
  contentType: "image/png",
  headers: { "if-none-match": "*" },
  maxBytes: 3,
};
const handle = { kind: "handle" as const, handle: "item:item1/a1" };

describe("desktop host: capabilities", () => {
  it("on Linux: every capability of the X11 backends on, updates off without the port", () => {
    const { host } = desktop();
    const on = CAPABILITY_NAMES.filter((name) => host.capabilities[name]);
    expect(CAPABILITY_NAMES.filter((name) => !on.includes(name))).toEqual(["appUpdates", "appAutoUpdate", "inPageShortcut"]);
    expect(host.kind).toBe("desktop");
    expect(() => checkHostContract(host)).not.toThrow();
  });

  it("automatic updates are on exactly when the port exists", () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(desktop({ autoUpdate: {} }).host.capabilities.appAutoUpdate).toBe(true);
    expect(desktop({ autoUpdate: {}, shellPlatform: null }).host.capabilities.appAutoUpdate).toBe(false);
  });

  it.each([
    ["the program may update itself", true, []],
    ["its file is not the user's to replace", false, ["appAutoUpdate"]],
    ["nothing said", undefined, []],
  ] as const)("on Linux, where %s, automatic updates get the notices %j", (_name, supported, noticed) => {
    const { host } = desktop({ autoUpdateSupported: supported, linuxSupport: null });
    expect(host.capabilities.appAutoUpdate).toBe(false);
    expect(Object.keys(host.capabilityNotices ?? {})).toEqual(noticed);
    if (supported === false)
      expect(host.capabilityNotices?.appAutoUpdate).toEqual({
        status: "limited",
        message: "Tessaron can't update itself here: its program file is not yours to replace.",
        fallback: "Your package manager, or whoever installed Tessaron, keeps it up to date.",
      });
  });

  it.each([[null], [""], [42]])("a platform read of %j is unknown: platform actions off, logged", (platform) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { host } = desktop({ shellPlatform: platform });
    const on = CAPABILITY_NAMES.filter((name) => host.capabilities[name]);
    expect(on).toEqual([
      "clipboardCapture",
      "copy",
      "fileDropIn",
      "copyOriginalFormats",
      "saveToFile",
      "autoStart",
      "windowHiding",
      "aiActions",
      "localMcp",
      "windowManagerGuide",
    ]);
    expect(warn).toHaveBeenCalledWith("Could not read the platform; platform specific actions are off:", expect.any(Error));
    expect(host.capabilityNotices).toEqual({});
  });

  it.each([
    ["an X11 session with XTEST", { sessionType: "x11", desktop: null, globalShortcut: true, autoPaste: true }, []],
    ["an X11 session without XTEST", { sessionType: "x11", desktop: null, globalShortcut: true, autoPaste: false }, ["paste", "autoPaste"]],
    ["Wayland without X11", { sessionType: "wayland", desktop: null, globalShortcut: false, autoPaste: false }, ["paste", "screenshot", "globalShortcut", "autoPaste"]],
    [
      "sway: data-control, toplevels and the virtual keyboard",
      { sessionType: "wayland", desktop: "sway", globalShortcut: false, autoPaste: true, capture: "wayland", sourceApp: true, screenshot: false },
      ["screenshot", "globalShortcut"],
    ],
    [
      "a compositor without them, through XWayland",
      { sessionType: "wayland", desktop: "GNOME", globalShortcut: false, autoPaste: false, capture: "x11", sourceApp: false, screenshot: false },
      ["paste", "screenshot", "globalShortcut", "autoPaste", "clipboardCapture", "sourceAttribution"],
    ],
    ["the text x11", "x11", []],
    ["the text wayland", "wayland", ["paste", "screenshot", "globalShortcut", "autoPaste"]],
    ["nothing read", null, []],
  ] as const)("%s: notices for %j, capabilities kept", (_name, support, noticed) => {
    const { host } = desktop({ linuxSupport: support });
    expect(Object.keys(host.capabilityNotices ?? {}).sort()).toEqual([...noticed].sort());
    for (const notice of Object.values(host.capabilityNotices ?? {})) {
      expect(notice.status).toBe("limited");
      expect(notice.message).not.toBe("");
      expect(notice.fallback).not.toBe("");
    }
    expect(host.capabilities.paste && host.capabilities.screenshot && host.capabilities.globalShortcut).toBe(true);
    expect(host.capabilities.clipboardCapture && host.capabilities.sourceAttribution).toBe(true);
  });
});

describe("desktop host: port wrappers", () => {
  beforeEach(() => window.localStorage.clear());

  // Each operation, the commands it sends with their exact argument keys.
  const cases: Array<[string, (host: TessaronHost) => Promise<unknown>, Array<[string, unknown]>]> = [
    ["localMcp.getEnabled", (h) => h.localMcp!.getEnabled(), [["get_local_mcp_settings", undefined]]],
    ["localMcp.setEnabled", (h) => h.localMcp!.setEnabled(true), [["set_local_mcp_enabled", { enabled: true }]]],
    ["urls.openUrl", (h) => h.urls!.openUrl("https://x.example/"), [["plugin:opener|open_url", { url: "https://x.example/", with: undefined }]]],
    ["appInfo.getVersion", (h) => h.appInfo!.getVersion(), [["plugin:app|version", undefined]]],
    ["appInfo.getIdentifier", (h) => h.appInfo!.getIdentifier!(), [["plugin:app|identifier", undefined]]],
    ["appInfo.getName", (h) => h.appInfo!.getName!(), [["plugin:app|name", undefined]]],
    ["shortcuts.register", (h) => h.shortcuts!.register('"CONTROL"+SHIFT+V'), [["register_shortcut", { shortcut: "CONTROL+SHIFT+V" }]]],
    ["shortcuts.unregister", (h) => h.shortcuts!.unregister("CONTROL+SHIFT+V"), [["unregister_shortcut", { shortcut: "CONTROL+SHIFT+V" }]]],
    ["shortcuts.unregister of nothing", (h) => h.shortcuts!.unregister(""), []],
    ["systemPreferences.setAutoStart", (h) => h.systemPreferences!.setAutoStart(true), [["set_auto_start", { value: true }]]],
    ["systemPreferences.setAutoPaste on", (h) => h.systemPreferences!.setAutoPaste(true), [["set_item_select_behavior", { behavior: 1 }]]],
    ["systemPreferences.setAutoPaste off", (h) => h.systemPreferences!.setAutoPaste(false), [["set_item_select_behavior", { behavior: 0 }]]],
    ["systemPreferences.readSystemAccess", (h) => h.systemPreferences!.readSystemAccess(), [["get_system_access", undefined]]],
    ["clipboardSettings.read", (h) => h.clipboardSettings!.read(), [["get_clipboard_settings_status", undefined]]],
    ["clipboardSettings.setClipboardIntegration", (h) => h.clipboardSettings!.setClipboardIntegration(true), [["set_clipboard_integration_enabled", { enabled: true }]]],
    ["clipboardSettings.setSourceAttribution", (h) => h.clipboardSettings!.setSourceAttribution(false), [["set_source_attribution_enabled", { enabled: false }]]],
    ["clipboardSettings.setSourceWebsite", (h) => h.clipboardSettings!.setSourceWebsite(true), [["set_source_website_enabled", { enabled: true }]]],
    ["screenshot.presentCapture", (h) => h.screenshot!.presentCapture(), [["present_screenshot_capture", undefined]]],
    ["screenshot.crop", (h) => h.screenshot!.crop({ sx: 1, sy: 2, width: 3, height: 4 }), [["crop_screenshot_capture", { sx: 1, sy: 2, width: 3, height: 4 }]]],
    ["screenshot.endCapture", (h) => h.screenshot!.endCapture(), [["end_screenshot_capture", { keepPixels: false }]]],
    ["screenshot.endCapture keeping pixels", (h) => h.screenshot!.endCapture({ keepPixels: true }), [["end_screenshot_capture", { keepPixels: true }]]],
    ["assetUploads.describe", (h) => h.assetUploads!.describe(handle), [["describe_clipboard_asset", { source: "item:item1/a1" }]]],
    ["assetUploads.put", (h) => h.assetUploads!.put(ticket, handle), [["upload_clipboard_asset", { source: "item:item1/a1", url: ticket.url, contentType: "image/png", headers: { "if-none-match": "*" }, maxBytes: 3 }]]],
    ["clipboard.dragText", (h) => h.clipboard!.dragText({ formats: { "text/plain": "hello" } }), [["start_text_drag", { formats: { "text/plain": "hello" } }]]],
  ];
  it.each(cases)("%s", async (_name, call, expected) => {
    const { recorder, host } = desktop();
    recorder.answer("get_local_mcp_settings", () => ({ enabled: false }));
    recorder.answer("set_local_mcp_enabled", () => ({ enabled: true }));
    recorder.answer("crop_screenshot_capture", () => new ArrayBuffer(0));
    await call(host);
    expect(recorder.commands()).toEqual(expected);
  });

  it("answers from the native replies", async () => {
    const { recorder, host } = desktop();
    recorder.answer("get_local_mcp_settings", () => ({ enabled: true }));
    recorder.answer("set_local_mcp_enabled", () => ({ enabled: false }));
    recorder.answer("describe_clipboard_asset", () => 12);
    recorder.answer("upload_clipboard_asset", () => 3);
    // The bridge hands a binary reply over as an ArrayBuffer; the port answers bytes.
    recorder.answer("crop_screenshot_capture", () => new Uint8Array([1, 2]).buffer);
    expect(await host.localMcp!.getEnabled()).toBe(true);
    expect(await host.localMcp!.setEnabled(true)).toBe(false);
    expect(await host.assetUploads!.describe(handle)).toEqual({ byteLength: 12 });
    expect(await host.assetUploads!.put(ticket, handle)).toEqual({ byteLength: 3 });
    const png = await host.screenshot!.crop({ sx: 0, sy: 0, width: 1, height: 1 });
    expect(png).toBeInstanceOf(Uint8Array);
    expect([...png]).toEqual([1, 2]);
    expect(host.appInfo!.downloadURL).toBe("https://app.example");
    expect(host.systemPreferences!.appliesAutoStartOnLaunch).toBe(false);
    expect(host.clipboard!.resolvesImageReferences).toBe(false);
  });

  it("automatic paste is stored as the setting after the native switch", async () => {
    const { host } = desktop();
    await host.systemPreferences!.setAutoPaste(false);
    expect(window.localStorage.getItem("auto_paste")).toBe("false");
    await host.systemPreferences!.setAutoPaste(true);
    expect(window.localStorage.getItem("auto_paste")).toBe("true");
  });

  it("native rejections reach the caller unchanged", async () => {
    const { recorder, host } = desktop();
    const screenshotError = { kind: "failed", message: "A screenshot is already open" };
    recorder.fail("begin_screenshot_capture", screenshotError);
    recorder.fail("set_source_website_enabled", "Website detection is not ready");
    recorder.fail("get_local_mcp_settings", "cannot read mcp.json");
    await expect(host.screenshot!.beginCapture()).rejects.toBe(screenshotError);
    await expect(host.clipboardSettings!.setSourceWebsite(true)).rejects.toBe("Website detection is not ready");
    await expect(host.localMcp!.getEnabled()).rejects.toBe("cannot read mcp.json");
  });

  it.each([
    ["CONTROL+SHIFT", "two parts"],
    ["CONTROL+CONTROL+V", "a part twice"],
    ["CONTROL+SHIFT+VV", "a key of two characters"],
    ["CONTROL+SHIFT+v", "a lower-case key"],
    ["CONTROL+SHIFT+V+B", "two keys"],
    ["CONTROL+SHIFT+ALT", "no key"],
    ["CTRL+SHIFT+V", "an unknown modifier"],
  ])("register refuses %s (%s) without a command", async (shortcut) => {
    const { recorder, host } = desktop();
    await expect(host.shortcuts!.register(shortcut)).rejects.toThrow(`Unsupported shortcut ${shortcut}`);
    expect(recorder.commands()).toEqual([]);
  });

  it.each(["SUPER+ALT+`", "CONTROL+SHIFT+\\", "ALT+SHIFT+/", "CONTROL+ALT+SUPER+SHIFT+0", 'CONTROL+"SHIFT"+;'])(
    "register accepts %s",
    async (shortcut) => {
      const { recorder, host } = desktop();
      await host.shortcuts!.register(shortcut);
      expect(recorder.commands()).toEqual([["register_shortcut", { shortcut: shortcut.replaceAll('"', "") }]]);
    },
  );

  it("a screenshot answers its staged file as an asset URL", async () => {
    const { recorder, host } = desktop();
    const frame = { x: 0, y: 0, width: 640, height: 400 };
    recorder.answer("begin_screenshot_capture", () => ({ path: "/data/clipboard/staging/s1.png", width: 1280, height: 800, frame }));
    expect(await host.screenshot!.beginCapture()).toEqual({
      src: "asset://localhost/%2Fdata%2Fclipboard%2Fstaging%2Fs1.png",
      pixelWidth: 1280,
      pixelHeight: 800,
      frame,
    });
    // Ended here: a capture left open would be ended by its real timer two
    // seconds on, logging in whichever test is running then.
    await host.screenshot!.endCapture();
  });

  it("window.show shows the window and keeps it on top, without waiting", () => {
    const { recorder, host } = desktop();
    expect(host.window!.show()).toBeUndefined();
    expect(recorder.commands()).toEqual([
      ["plugin:window|show", {}],
      ["plugin:window|set_always_on_top", { value: true }],
    ]);
  });
});

describe("desktop host: upload transport", () => {
  it.each([
    ["denied", "denied", undefined],
    ["too_large", "too_large", undefined],
    ["network", "network", undefined],
    ["aborted", "aborted", undefined],
    ["unsupported_source", "unsupported_source", undefined],
    ["status:503", "status", 503],
    ["status:5034", "denied", undefined],
    ["something else", "denied", undefined],
  ])("a native %j becomes %s", async (rejection, kind, status) => {
    const { recorder, host } = desktop();
    recorder.fail("upload_clipboard_asset", rejection);
    recorder.fail("describe_clipboard_asset", rejection);
    for (const call of [host.assetUploads!.put(ticket, handle), host.assetUploads!.describe(handle)]) {
      const error = await call.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(UploadError);
      expect(error).toMatchObject({ kind, status });
    }
  });

  it("a source that is not a handle is unsupported and sends nothing", async () => {
    const { recorder, host } = desktop();
    const source = { kind: "path", handle: "x" } as never;
    await expect(host.assetUploads!.put(ticket, source)).rejects.toMatchObject({ kind: "unsupported_source" });
    await expect(host.assetUploads!.describe(source)).rejects.toMatchObject({ kind: "unsupported_source" });
    expect(recorder.commands()).toEqual([]);
  });

  it("an aborted signal fails at once; an abort while running fails then and ignores the late answer", async () => {
    const { recorder, host } = desktop();
    const controller = new AbortController();
    controller.abort();
    await expect(host.assetUploads!.put(ticket, handle, controller.signal)).rejects.toMatchObject({ kind: "aborted" });
    expect(recorder.commands()).toEqual([]);
    let answer: (value: number) => void = () => undefined;
    recorder.answer("upload_clipboard_asset", () => new Promise<number>((resolve) => (answer = resolve)));
    const running = new AbortController();
    const put = host.assetUploads!.put(ticket, handle, running.signal);
    await settle();
    running.abort();
    await expect(put).rejects.toMatchObject({ kind: "aborted", message: "Upload was aborted" });
    answer(3);
    await settle();
  });
});

describe("desktop host: clipboard operations", () => {
  const image = item({ id: "i1", text: null, image: "asset:a1", files: null });

  it.each([
    ["paste", (h: TessaronHost) => h.clipboard!.paste({ copiedContent: { text: "hello" }, mode: "text" })],
    ["copy", (h: TessaronHost) => h.clipboard!.copy({ copiedContent: { text: "hello" }, mode: "text" })],
    ["saveToFile", (h: TessaronHost) => h.clipboard!.saveToFile({ copiedContent: { text: "hello" }, kind: "text" })],
    ["dragFiles", (h: TessaronHost) => h.clipboard!.dragFiles({ itemId: "i1", files: [{ assetId: "a1", name: "image.png", localPath: "copies/i1/a1" }] })],
    ["warmDrag", (h: TessaronHost) => h.clipboard!.warmDrag(warmDragRequest(image))],
  ])("%s fails until the asset check is attached", async (_name, call) => {
    const { recorder, host } = desktop();
    await expect(call(host)).rejects.toThrow("Clipboard assets are not attached to the desktop host");
    expect(recorder.commands()).toEqual([]);
  });

  it("paste replays through select_clipboard_item, then the hide rule runs", async () => {
    const { recorder, host } = desktop();
    window.localStorage.setItem("shortcut", '"CONTROL+SHIFT+V"');
    host.attachAssets!(async () => true);
    recorder.answer("select_clipboard_item", () => ({ missingTypes: [], fidelity: "plain" }));
    expect(await actionsOver(host.clipboard!).paste(image, "original")).toEqual({ missingTypes: [], fidelity: "plain" });
    expect(recorder.commands()).toEqual([
      ["select_clipboard_item", { copiedContent: { text: null, image: "item:i1/a1", richContent: null, localAssets: {} }, mode: "original" }],
      ["hide_window", undefined],
    ]);
  });

  it("copy sends the kept files of the rich snapshot by their paths, and the mode", async () => {
    const { recorder, host } = desktop();
    const here = async (_itemId: string, assetId: string) => assetId !== "p2";
    host.attachAssets!(here);
    const richContent = {
      version: 1 as const,
      platform: "portable",
      textEdited: false,
      assets: [
        { id: "n1", kind: "native" as const, contentType: "text/html", byteLength: 5 },
        { id: "p2", kind: "preview" as const, contentType: "image/png", byteLength: 9 },
      ],
      items: [],
    };
    recorder.answer("recopy_clipboard_item", () => ({ missingTypes: [], fidelity: "plain" }));
    await actionsOver(host.clipboard!, here).copy(item({ id: "i3", richContent }), "text");
    await actionsOver(host.clipboard!, here).saveToFile(item({ id: "i3" }));
    expect(recorder.commands()).toEqual([
      ["recopy_clipboard_item", { copiedContent: { text: "hello", image: null, richContent, localAssets: { n1: "copies/i3/n1" } }, mode: "text" }],
      ["save_to_file", { copiedContent: { text: "hello", image: null, richContent: null, localAssets: {} }, kind: "text" }],
    ]);
  });

  it("paste is refused with the notice when paste is off", async () => {
    const { recorder, host } = desktop({ shellPlatform: "elsewhere" });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    host.attachAssets!(async () => true);
    await expect(actionsOver(host.clipboard!).paste(item())).rejects.toThrow("Automatic paste is unavailable. Copy the item and paste manually.");
    expect(recorder.commands()).toEqual([]);
  });

  it("file drags name each checked file by its path under the clipboard folder", async () => {
    const { recorder, host } = desktop();
    const checked: string[] = [];
    const here = async (itemId: string, assetId: string) => {
      checked.push(`${itemId}/${assetId}`);
      return assetId !== "gone";
    };
    host.attachAssets!(here);
    const actions = actionsOver(host.clipboard!, here);
    const files = item({ id: "i2", files: [{ name: "a.txt", mimeType: "text/plain", byteLength: 1, assetId: "f1" }] });
    await actions.dragFiles(files);
    await actions.dragFiles(image);
    expect(recorder.commands()).toEqual([
      ["start_file_drag", { itemId: "i2", files: [{ assetId: "f1", name: "a.txt", localPath: "copies/i2/f1" }] }],
      ["start_file_drag", { itemId: "i1", files: [{ assetId: "a1", name: "image.png", localPath: "copies/i1/a1" }] }],
    ]);
    await expect(actions.dragFiles(item({ image: "asset:gone" }))).rejects.toThrow("This file is not on this device");
    checked.length = 0;
    await host.clipboard!.warmDrag(warmDragRequest(files));
    expect(checked).toEqual(["i2/f1"]);
  });

  it("saving keeps the window from hiding while the dialog is open", async () => {
    const saveDialog = createSaveDialogMarker();
    const { recorder, host } = desktop({ saveDialog });
    host.attachAssets!(async () => true);
    const during: boolean[] = [];
    recorder.answer("save_to_file", () => {
      during.push(saveDialog.isOpen());
      return true;
    });
    expect(await actionsOver(host.clipboard!).saveToFile(image)).toBe(true);
    expect(during).toEqual([true]);
    expect(saveDialog.isOpen()).toBe(false);
    expect(recorder.commands("save_to_file")[0]![1]).toMatchObject({ kind: "image" });
  });
});

describe("desktop host: hiding the window", () => {
  afterEach(() => window.localStorage.clear());

  it.each([
    [null, false, false],
    ["", false, false],
    ["null", false, false],
    ["false", false, false],
    ['"CONTROL+SHIFT+V"', false, true],
    ['"CONTROL+SHIFT+V"', true, false],
  ])("stored shortcut %j, save dialog open %s: hides %s", async (shortcut, dialogOpen, hides) => {
    const saveDialog = createSaveDialogMarker();
    if (dialogOpen) saveDialog.open();
    const { recorder, host } = desktop({ saveDialog });
    if (shortcut !== null) window.localStorage.setItem("shortcut", shortcut);
    await host.window!.hide();
    expect(recorder.commands()).toEqual(hides ? [["hide_window", undefined]] : []);
  });

  it("a blur does not hide while a file chooser is open; after its release it does", async () => {
    const { recorder, host } = desktop();
    window.localStorage.setItem("shortcut", '"CONTROL+SHIFT+V"');
    host.window!.hideOnBlur();
    await settle();
    const blur = async () => {
      recorder.emit(WINDOW_BLUR_EVENT, null);
      await settle();
      return recorder.commands("hide_window").length;
    };
    const release = host.window!.keepShownWhileChoosing!();
    expect(await blur()).toBe(0);
    release();
    release();
    expect(await blur()).toBe(1);
  });

  it("a blur hides, but not while a screenshot is open, and again after a failed end", async () => {
    const { recorder, host } = desktop();
    window.localStorage.setItem("shortcut", '"CONTROL+SHIFT+V"');
    host.window!.hideOnBlur();
    host.window!.hideOnBlur();
    await settle();
    expect(recorder.listening(WINDOW_BLUR_EVENT)).toBe(1);
    const blur = async () => {
      recorder.emit(WINDOW_BLUR_EVENT, null);
      await settle();
      return recorder.commands("hide_window").length;
    };
    expect(await blur()).toBe(1);
    recorder.answer("begin_screenshot_capture", () => ({ path: "/p.png", width: 1, height: 1, frame: {} }));
    await host.screenshot!.beginCapture();
    expect(await blur()).toBe(1);
    recorder.fail("end_screenshot_capture", { kind: "failed", message: "Could not restore the window: gone" });
    await expect(host.screenshot!.endCapture()).rejects.toMatchObject({ kind: "failed" });
    expect(await blur()).toBe(2);
    recorder.fail("begin_screenshot_capture", { kind: "screen-recording-access" });
    await expect(host.screenshot!.beginCapture()).rejects.toEqual({ kind: "screen-recording-access" });
    expect(await blur()).toBe(3);
  });
});

describe("desktop host: a capture nothing presents", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["not presented", false, [["end_screenshot_capture", { keepPixels: false }]]],
    ["presented", true, []],
  ])("%s within the patience: ended by the host %j", async (_name, present, ends) => {
    vi.useFakeTimers();
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { recorder, host } = desktop();
    recorder.answer("begin_screenshot_capture", () => ({ path: "/p.png", width: 1, height: 1, frame: {} }));
    await host.screenshot!.beginCapture();
    if (present) await host.screenshot!.presentCapture();
    await vi.advanceTimersByTimeAsync(CAPTURE_PRESENT_PATIENCE_MS - 1);
    expect(recorder.commands("end_screenshot_capture")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(recorder.commands("end_screenshot_capture")).toEqual(ends);
    expect(logged.mock.calls.length > 0).toBe(!present);
    logged.mockRestore();
  });
});

describe("desktop host: events", () => {
  it("captures reach each subscriber until it stops", async () => {
    const { recorder, host } = desktop();
    const seen: unknown[] = [];
    const stop = host.clipboard!.captures.subscribe((capture) => seen.push(capture));
    await settle();
    recorder.emit("copyCreated", { captureId: "c1" });
    stop();
    recorder.emit("copyCreated", { captureId: "c2" });
    await settle();
    expect(seen).toEqual([{ captureId: "c1" }]);
    expect(recorder.listening("copyCreated")).toBe(0);
  });

  it("a subscription stopped before its confirmation is dropped when it comes", async () => {
    const { recorder, host } = desktop();
    const held = recorder.holdListen();
    const seen: unknown[] = [];
    const stop = host.shortcuts!.onTriggered(() => seen.push("pressed"));
    stop();
    held.confirm();
    await settle();
    recorder.emit("shortcut", {});
    expect(seen).toEqual([]);
    expect(recorder.listening("shortcut")).toBe(0);
    expect(recorder.commands("plugin:event|unlisten")).toEqual([["plugin:event|unlisten", { event: "shortcut", eventId: 1 }]]);
  });

  it("subscriptions go through plugin:event|listen with a handler for any target", async () => {
    const { recorder, host } = desktop();
    host.shortcuts!.onTriggered(() => undefined);
    await settle();
    expect(recorder.commands("plugin:event|listen")).toEqual([
      ["plugin:event|listen", { event: "shortcut", target: { kind: "Any" }, handler: 1 }],
    ]);
  });

  it.each([
    ["copyCreated", "Failed to listen for clipboard copies:", (h: TessaronHost) => h.clipboard!.captures.subscribe(() => undefined)],
    ["fileSkipped", "Failed to listen for skipped files:", (h: TessaronHost) => h.start!()],
    ["shortcut", "Failed to listen for the shortcut:", (h: TessaronHost) => h.shortcuts!.onTriggered(() => undefined)],
  ])("a failed %s subscription is logged: %s", async (_event, text, subscribeTo) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { recorder, host } = desktop();
    recorder.fail("plugin:event|listen", "no listeners today");
    const stop = subscribeTo(host);
    await settle();
    expect(error).toHaveBeenCalledWith(text, "no listeners today");
    stop();
  });

  it("start suppresses the context menu and reports skipped files until stopped", async () => {
    const skipped: unknown[] = [];
    const { recorder, host } = desktop({ onFilesSkipped: (s) => skipped.push(s) });
    const stop = host.start!();
    await settle();
    const menu = new MouseEvent("contextmenu", { cancelable: true, bubbles: true });
    document.body.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    const counts = { tooLarge: 1, tooMany: 0, notFiles: 2, unreadable: 0 };
    recorder.emit("fileSkipped", counts);
    stop();
    const after = new MouseEvent("contextmenu", { cancelable: true, bubbles: true });
    document.body.dispatchEvent(after);
    expect(after.defaultPrevented).toBe(false);
    recorder.emit("fileSkipped", counts);
    expect(skipped).toEqual([counts]);
  });
});
