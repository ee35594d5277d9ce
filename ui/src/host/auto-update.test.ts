// The update port over the shell's updater commands (a recording bridge), and
// its status ping against the stand-in service.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { recordingBridge } from "../../test/recording-bridge";
import { startStandin, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { createAutoUpdatePort } from "./auto-update";

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(() => standin.reset());

const metadata = { rid: 7, currentVersion: "0.0.27", version: "0.0.28", date: null, notes: "Faster." };

function portOn(platform: string, analytics = false) {
  const recorder = recordingBridge();
  recorder.answer("plugin:updater|check", () => metadata);
  const port = createAutoUpdatePort({
    channel: recorder.channel,
    webAppOrigin: standin.url,
    version: "0.0.27",
    platform,
    analyticsAllowed: () => analytics,
  });
  return { recorder, port };
}

async function pings(count: number): Promise<HttpLogEntry[]> {
  for (let i = 0; i < 200; i++) {
    const found = standin.log({ path: "/api/desktop/update-status" }) as HttpLogEntry[];
    if (found.length >= count) return found;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return standin.log({ path: "/api/desktop/update-status" }) as HttpLogEntry[];
}

describe("the update port", () => {
  it.each([
    ["linux", { timeout: 30000 }],
    ["macos", { timeout: 30000, target: "darwin-universal" }],
  ])("checks with the updater's timeout and, on %s, its target", async (platform, args) => {
    const { recorder, port } = portOn(platform);
    const update = await port.check();
    expect(recorder.commands("plugin:updater|check")).toEqual([["plugin:updater|check", args]]);
    expect(update).toMatchObject({ version: "0.0.28", notes: "Faster." });
    recorder.answer("plugin:updater|check", () => null);
    expect(await port.check()).toBeNull();
  });

  it("downloads with progress from the channel's messages, installs only after it, then restarts", async () => {
    const { recorder, port } = portOn("linux");
    const update = (await port.check())!;
    await expect(update.install()).rejects.toThrow("The update has not been downloaded");
    recorder.answer("plugin:updater|download", (args: { rid: number; onEvent: number }) => {
      recorder.call(args.onEvent, { event: "Started", data: { contentLength: 300 } });
      recorder.call(args.onEvent, { event: "Progress", data: { chunkLength: 100 } });
      recorder.call(args.onEvent, { event: "Progress", data: { chunkLength: 200 } });
      recorder.call(args.onEvent, { event: "Finished" });
      return null;
    });
    const reports: unknown[] = [];
    await update.download((report) => reports.push(report));
    expect(reports).toEqual([
      { downloaded: 0, total: 300 },
      { downloaded: 100, total: 300 },
      { downloaded: 300, total: 300 },
    ]);
    expect(recorder.commands("plugin:updater|download")).toEqual([
      ["plugin:updater|download", { rid: 7, onEvent: expect.any(Number) }],
    ]);
    await update.install();
    expect(recorder.commands().filter(([cmd]) => cmd !== "plugin:updater|download")).toEqual([
      ["plugin:updater|check", { timeout: 30000 }],
      ["plugin:updater|install", { rid: 7 }],
      ["restart_app", undefined],
    ]);
    await update.close();
    expect(recorder.commands("plugin:resources|close")).toEqual([["plugin:resources|close", { rid: 7 }]]);
  });

  it("a download without a declared length reports an unknown total, and a failed one rejects", async () => {
    const { recorder, port } = portOn("linux");
    const update = (await port.check())!;
    recorder.answer("plugin:updater|download", (args: { onEvent: number }) => {
      recorder.call(args.onEvent, { event: "Started", data: { contentLength: null } });
      recorder.call(args.onEvent, { event: "Progress", data: { chunkLength: 5 } });
      throw "The download failed: transfer closed with 10 bytes remaining to read";
    });
    const reports: unknown[] = [];
    await expect(update.download((report) => reports.push(report))).rejects.toMatch("transfer closed");
    expect(reports).toEqual([
      { downloaded: 0, total: null },
      { downloaded: 5, total: null },
    ]);
    await expect(update.install()).rejects.toThrow("The update has not been downloaded");
  });

  it("pings the web app's update status only while analytics is allowed, without cookies", async () => {
    const { port: quiet } = portOn("linux", false);
    await quiet.check();
    const { port } = portOn("linux", true);
    await port.check();
    const sent = await pings(1);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ method: "GET", query: { version: "0.0.27" } });
    expect(sent[0]!.headers.cookie).toBeUndefined();
    expect(sent[0]!.headers.authorization).toBeUndefined();
  });

  it("a failing status ping never affects the check", async () => {
    standin.script({ path: "/api/desktop/update-status", destroy: true });
    const { port } = portOn("linux", true);
    expect(await port.check()).toMatchObject({ version: "0.0.28" });
  });
});
