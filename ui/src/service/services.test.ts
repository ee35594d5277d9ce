// The services as the desktop interface builds them: the client's identity
// and failure log against the stand-in, and the start handing telemetry to
// the desktop host as its ports without sending anything before consent.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { startStandin, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { recordingBridge } from "../../test/recording-bridge";
import { startInterface } from "../app/application";
import type { BuildSettings } from "../shared/build-settings";
import { createServices } from "./services";
import { TEST_SETTINGS } from "../../test/build-settings";

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());

const settings = (): BuildSettings => ({ ...TEST_SETTINGS, webApp: standin.url, analytics: standin.analyticsHost });

describe("the desktop interface's services", () => {
  it("identify the desktop client with the program's version and log each failure once", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { service } = createServices({ settings: settings(), platform: "linux", getToken: () => "token-1" });
    standin.script({ method: "GET", path: "/api/check-updates", status: 503, json: { error: "Down for now" } });
    await expect(service.get("check-updates")).rejects.toMatchObject({ status: 503 });
    const [request] = standin.log({ kind: "http" }) as HttpLogEntry[];
    expect(request!.headers).toMatchObject({ "x-tessaron-client": "desktop/0.0.27", authorization: "Bearer token-1" });
    expect(warn).toHaveBeenCalledWith("[api] GET /api/check-updates failed (503): Down for now");
  });

  it("the start hands telemetry to the host as its ports and sends nothing before consent", async () => {
    standin.reset();
    const recorder = recordingBridge();
    const application = await startInterface({ channel: recorder.channel, settings: settings(), mount: () => undefined });
    const { host, telemetry } = application;
    expect(host.analytics).toBe(telemetry.analytics);
    expect(host.errors).toBe(telemetry.errors);
    expect(host.flags).toBe(telemetry.flags);
    expect(host.consent).toBe(telemetry.consent);
    await telemetry.analytics.track("clicked_visit_app_website");
    window.dispatchEvent(new ErrorEvent("error", { message: "uncaught" }));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(standin.log()).toEqual([]);
    expect(localStorage.getItem("tessaron.desktop.lastVersion")).toBeNull();
  });
});
