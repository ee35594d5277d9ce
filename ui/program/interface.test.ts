// Interface roads in the real program under Xvfb, through its web view: the
// embedded interface, the desktop host it assembles, the page drawn with no
// GL driver in the program's own process, a capture reaching a subscriber,
// and a kept file round-tripping through the local asset store.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { missingTools, ProgramHarness } from "./harness.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);

describe.skipIf(missing !== null)("the interface in the real program", () => {
  const harness = new ProgramHarness();
  beforeAll(async () => {
    await harness.startDesktop();
    await harness.startProgram();
    // A first start is signed out without an entry choice: the gate shows the sign-in page.
    await harness.waitInPage(
      "window.tessaronInterface !== undefined && location.pathname === '/sign-in' && document.querySelector('[data-host]') !== null",
      "the interface",
    );
  });
  afterAll(() => harness.stop());

  it("loads the built interface from the embedded table", async () => {
    expect(await harness.command("GET", "/url")).toBe("tessaron://localhost/sign-in");
    const scripts = (await harness.execute(
      "return Array.from(document.scripts).map(function (s) { return s.getAttribute('src'); });",
    )) as string[];
    expect(scripts[0]).toBe("/theme-boot.js");
    expect(scripts.slice(1).every((src) => /^\/assets\/index-[A-Za-z0-9_-]{8}\.js$/.test(src))).toBe(true);
    expect(await harness.execute("return document.querySelector('[data-host]').getAttribute('data-host');")).toBe("desktop");
  });

  it("assembles the desktop host with the Linux capability record", async () => {
    const host = await harness.evaluate(
      "({ kind: tessaronInterface.host.kind, capabilities: tessaronInterface.host.capabilities, notices: Object.keys(tessaronInterface.host.capabilityNotices) })",
    );
    expect(host.ok).toEqual({
      kind: "desktop",
      capabilities: {
        clipboardCapture: true,
        sourceAttribution: true,
        paste: true,
        copy: true,
        fileDropIn: true,
        appUpdates: false,
        // The program under test lies in a folder it may write, so it can replace itself.
        appAutoUpdate: true,
        nativeTextDragOut: true,
        fileDragOut: true,
        copyOriginalFormats: true,
        saveToFile: true,
        screenshot: true,
        globalShortcut: true,
        inPageShortcut: false,
        autoStart: true,
        autoPaste: true,
        windowHiding: true,
        aiActions: true,
        localMcp: true,
        windowManagerGuide: true,
      },
      // Xvfb offers XTEST, and the session is an X11 one.
      notices: [],
    });
  });

  it("draws the page with no GL driver in the program's own process", async () => {
    // The page is painted on the processor; only the web process opens the GL display the engine needs.
    const maps = readFileSync(`/proc/${harness.programPid()}/maps`, "utf8");
    const drivers = [...new Set(maps.split("\n").map((line) => line.split(/\s+/)[5] ?? "").filter((file) => /\/dri\/|lib(EGL|GLX)_mesa/.test(file)))];
    expect(drivers).toEqual([]);
    expect(await harness.execute("return document.querySelector('[data-host]').getBoundingClientRect().height > 0;")).toBe(true);
  });

  it("a capture reaches a subscribed listener", async () => {
    const subscribed = await harness.evaluate(
      "tessaronInterface.host.clipboardSettings.setClipboardIntegration(true).then(function () {" +
        " window.captured = []; window.stopCaptures = tessaronInterface.host.clipboard.captures.subscribe(function (c) { window.captured.push(c); });" +
        " return new Promise(function (r) { setTimeout(r, 300); }); })",
    );
    expect(subscribed).toEqual({ ok: null });
    const xclip = spawn("xclip", ["-selection", "clipboard", "-i", "-quiet"], { env: harness.env, stdio: ["pipe", "ignore", "ignore"] });
    xclip.stdin.end("copied under Xvfb");
    try {
      await harness.waitInPage(
        "window.captured.some(function (c) { return c.text === 'copied under Xvfb' && typeof c.captureId === 'string'; })",
        "the capture",
      );
    } finally {
      xclip.kill("SIGTERM");
    }
    await harness.execute("window.stopCaptures(); return null;");
  });

  it("a kept file round-trips through the local asset store into clipboard/copies", async () => {
    const answer = await harness.evaluate(
      "tessaronInterface.host.localAssets.put('item1', 'asset1', new Blob([new Uint8Array([0, 1, 2, 255])]))" +
        ".then(function () { return tessaronInterface.host.localAssets.get('item1', 'asset1'); })" +
        ".then(function (b) { return b.arrayBuffer(); }).then(function (a) { return Array.from(new Uint8Array(a)); })",
    );
    expect(answer).toEqual({ ok: [0, 1, 2, 255] });
    const file = join(harness.dataDir, "clipboard/copies/item1/asset1");
    expect([...readFileSync(file)]).toEqual([0, 1, 2, 255]);
    expect(await harness.evaluate("tessaronInterface.host.localAssets.get('item1', 'missing')")).toEqual({ ok: null });
    // The upload transport names the kept file by its handle.
    expect(
      await harness.evaluate(
        "tessaronInterface.host.localAssets.uploadSource('item1', 'asset1').then(function (s) { return tessaronInterface.host.assetUploads.describe(s); })",
      ),
    ).toEqual({ ok: { byteLength: 4 } });
    expect(await harness.evaluate("tessaronInterface.host.localAssets.deleteItem('item1')")).toEqual({ ok: null });
    expect(existsSync(join(harness.dataDir, "clipboard/copies/item1"))).toBe(false);
  });
});
