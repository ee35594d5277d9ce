import { act, render } from "@testing-library/react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { recordingBridge, settle } from "../../test/recording-bridge";
import { openCredentialStorage, vaultOf } from "../account/credential-storage";
import { assembleApplication, startInterface, type Application } from "./application";
import { createDesktopHost } from "../host/desktop";
import { createFakeHost } from "../testing/fake-host";
import { App } from "../views/App";
import { PAGES } from "../views/pages";
import { TEST_SETTINGS } from "../../test/build-settings";
import { consentKey } from "../service/telemetry/consent";

const settings = TEST_SETTINGS;

describe("start of the interface", () => {
  it("reads update support and the session, builds the host, attaches the asset check, then mounts", async () => {
    const recorder = recordingBridge();
    recorder.answer("is_auto_update_supported", () => true);
    recorder.answer("get_linux_support", () => ({ sessionType: "x11", desktop: null, globalShortcut: true, autoPaste: false }));
    const order: string[] = [];
    const application = await startInterface({
      channel: recorder.channel,
      settings,
      openTokenStorage: async () => {
        order.push("token storage");
        return openCredentialStorage({ vault: vaultOf(recorder.channel.invoke) });
      },
      createAutoUpdatePort: async () => {
        order.push("update port");
        return { check: () => undefined };
      },
      createHost: (options) => {
        order.push("host");
        const host = createDesktopHost(options);
        const attach = host.attachAssets!;
        host.attachAssets = (check) => {
          order.push("attach");
          attach(check);
        };
        return host;
      },
      mount: () => order.push("mount"),
    });
    expect(order).toEqual(["token storage", "update port", "host", "attach", "mount"]);
    expect(recorder.commands()).toEqual([
      ["get_session_token", undefined],
      ["is_auto_update_supported", undefined],
      ["get_linux_support", undefined],
    ]);
    expect(application.host.capabilities.appAutoUpdate).toBe(true);
    expect(Object.keys(application.host.capabilityNotices!)).toEqual(["paste", "autoPaste"]);
    expect(application.host.appInfo!.downloadURL).toBe("https://app.example");
    expect(application.uploads).not.toBeNull();
  });

  it.each([
    ["support cannot be read", { fail: "is_auto_update_supported" }, "Automatic update support could not be read; updates are off:"],
    ["the port cannot be made", { portFails: true }, "Automatic updates are unavailable:"],
  ])("updates stay off when %s, logged", async (_name, setup, text) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const recorder = recordingBridge();
    recorder.answer("is_auto_update_supported", () => true);
    if ("fail" in setup) recorder.fail(setup.fail, "no updater");
    const application = await startInterface({
      channel: recorder.channel,
      settings,
      createAutoUpdatePort: async () => {
        throw "no updater";
      },
      mount: () => undefined,
    });
    expect(application.host.autoUpdate).toBeUndefined();
    expect(application.host.capabilities.appAutoUpdate).toBe(false);
    expect(warn).toHaveBeenCalledWith(text, "no updater");
  });

  it("the update port is made with the web app's origin and the version of the configuration", async () => {
    const recorder = recordingBridge();
    recorder.answer("is_auto_update_supported", () => true);
    const made: unknown[] = [];
    await startInterface({
      channel: recorder.channel,
      settings: { ...settings, version: "3.1.4", webApp: "https://app.example/base/" },
      createAutoUpdatePort: async (options) => {
        made.push(options);
        return {};
      },
      mount: () => undefined,
    });
    expect(made).toEqual([
      { webAppOrigin: "https://app.example", version: "3.1.4", platform: "linux", analyticsAllowed: expect.any(Function) },
    ]);
    // The port's status ping follows the analytics consent of the telemetry it is given.
    const { analyticsAllowed } = made[0] as { analyticsAllowed: () => boolean };
    expect(analyticsAllowed()).toBe(false);
    localStorage.setItem(consentKey("analytics"), JSON.stringify("granted"));
    expect(analyticsAllowed()).toBe(true);
    localStorage.removeItem(consentKey("analytics"));
  });

  it("an unknown platform asks nothing and the session read never fails the start", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const unknown = recordingBridge({ platform: null });
    await startInterface({ channel: unknown.channel, settings, mount: () => undefined });
    expect(unknown.commands()).toEqual([]);
    const linux = recordingBridge();
    linux.fail("get_linux_support", "Linux session detection is available on Linux only");
    const application = await startInterface({ channel: linux.channel, settings, mount: () => undefined });
    expect(application.host.capabilityNotices).toEqual({});
  });

  it("a host that breaks the contract stops the start before anything of it is built", async () => {
    const mount = vi.fn();
    const start = startInterface({
      channel: recordingBridge().channel,
      settings,
      createHost: () => createFakeHost({ kind: "desktop", omit: ["screenshot"] }).host,
      mount,
    });
    await expect(start).rejects.toThrow(
      'The desktop host breaks the TessaronHost contract: capability "screenshot" is declared but port "screenshot" is missing',
    );
    expect(mount).not.toHaveBeenCalled();
  });
});

// The history page's code, which the router loads on first use, loaded once
// ahead: on a busy machine it takes longer than the waits below.
beforeAll(async () => void (await PAGES.history!()), 60_000);

describe("application frame", () => {
  it("starts the host once and hides the window on blur", async () => {
    const fake = createFakeHost();
    const application: Application = assembleApplication({ host: fake.host, settings });
    const { unmount } = render(<App application={application} />);
    await act(() => settle());
    expect(fake.callsTo("start")).toHaveLength(1);
    expect(fake.callsTo("window.hideOnBlur")).toHaveLength(1);
    fake.blur();
    await act(() => settle());
    expect(fake.callsTo("window.hide")).toHaveLength(1);
    unmount();
  });
});
