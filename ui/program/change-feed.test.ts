// The remote change feed in the real program's web view, the test build
// pointed at the stand-in service: the security policy admits the socket the
// ticket names on the web-app host, the feed goes live with one reset and
// hears a change, hiding the panel closes the socket with 1000 "client", and
// a socket to any other origin is refused by the policy before it connects.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandin, type SocketLogEntry, type Standin } from "../../tools/service-standin/index.js";
import { missingTools, ProgramHarness, waitFor } from "./harness.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);
// Only a test build reads the settings that point it at the stand-in service.
const releaseBuild = process.env.TESSARON_PROGRAM_TEST_HOOKS === "0";
if (releaseBuild) console.log("The change feed's road is not run: the program is not a test build");

describe.skipIf(missing !== null || releaseBuild)("the change feed in the real program", () => {
  const harness = new ProgramHarness();
  let standin: Standin;
  let elsewhere: Standin;

  beforeAll(async () => {
    standin = await startStandin();
    elsewhere = await startStandin();
    await harness.startDesktop({ env: { TESSARON_TEST_SETTINGS: JSON.stringify({ webApp: standin.url }) } });
    await harness.startProgram();
    await harness.waitInPage("window.tessaronInterface !== undefined", "the interface");
  });
  afterAll(async () => {
    await harness.stop();
    await standin?.close();
    await elsewhere?.close();
  });

  const sockets = (service: Standin, event: SocketLogEntry["event"]) =>
    service.log({ kind: "socket", event }) as SocketLogEntry[];
  const heard = async () => (await harness.execute("return window.heard;")) as unknown[];

  it("goes live on the web-app host with one reset, then hears the service's changes", async () => {
    await harness.execute(
      "window.heard = []; window.stopHearing = tessaronInterface.remoteChanges.subscribe(function (change) { window.heard.push(change === undefined ? 'tick' : change); }); return null;",
    );
    await harness.waitInPage("window.heard.length === 1", "the reset");
    expect(await heard()).toEqual([{ kind: "reset" }]);
    const [open] = sockets(standin, "open");
    expect(open!.headers?.origin).toBe("tessaron://localhost");

    standin.socket({ send: { type: "change", change: { kind: "upsert", itemIds: ["item-1"] } } });
    await harness.waitInPage("window.heard.length === 2", "the change");
    expect((await heard())[1]).toEqual({ kind: "upsert", itemIds: ["item-1"] });
  });

  it("the policy refuses a socket to any other origin", async () => {
    const outcome = await harness.evaluate(
      `new Promise(function (resolve) {
         try {
           var socket = new WebSocket("ws://127.0.0.1:${elsewhere.port}/api/items/events");
           socket.onopen = function () { resolve("open"); };
           socket.onerror = function () { resolve("refused"); };
         } catch (error) { resolve("refused"); }
       })`,
    );
    expect(outcome).toEqual({ ok: "refused" });
    expect(sockets(elsewhere, "open")).toEqual([]);
  });

  it("hiding the panel closes the socket with 1000 \"client\"", async () => {
    // The panel hides only for a profile with a global shortcut.
    await harness.execute("localStorage.setItem('shortcut', JSON.stringify('CONTROL+SHIFT+K')); return null;");
    expect(await harness.evaluate("tessaronInterface.host.window.hide()")).toEqual({ ok: null });
    await waitFor(() => !harness.panelViewable(), "the panel to hide");
    expect(await harness.execute("return document.visibilityState;")).toBe("hidden");
    const close = await waitFor(() => sockets(standin, "close")[0], "the socket's close");
    expect(close).toMatchObject({ code: 1000, reason: "client" });
    await harness.execute("window.stopHearing(); return null;");
  });
});
