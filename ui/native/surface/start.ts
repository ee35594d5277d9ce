// The interface's start against the real core: the session-token storage,
// the automatic-update question and the desktop session read in parallel,
// and what the host is built with from their answers.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { openCredentialStorage, vaultOf } from "../../src/account/credential-storage";
import { startInterface } from "../../src/app/application";
import { createAutoUpdatePort } from "../../src/host/auto-update";
import { createDesktopHost, type DesktopHostOptions } from "../../src/host/desktop";
import { nativeCommands } from "../../src/host/generated/commands";
import { TEST_SETTINGS } from "../../test/build-settings";
import type { InvokeChannel } from "../invoke-channel";
import { memoryStorage, startTool, until } from "./support";

export function describeStart() {
  describe("application start reads", () => {
    let channel: InvokeChannel;
    beforeAll(() => {
      channel = startTool();
    });
    afterAll(() => channel.close());

    it("builds the update port the core supports, and a host without session notices when the session cannot be read", async () => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
      const updatePort = vi.fn(async () => ({ check: () => undefined }));
      let hostOptions: DesktopHostOptions | undefined;
      let mounted = false;
      const application = await startInterface({
        channel,
        settings: TEST_SETTINGS,
        openTokenStorage: () => openCredentialStorage({ vault: vaultOf(channel.invoke), local: memoryStorage() }),
        createAutoUpdatePort: updatePort,
        createHost: (options) => {
          hostOptions = options;
          return createDesktopHost({ ...options, storage: memoryStorage() });
        },
        mount: () => {
          mounted = true;
        },
      });
      expect(mounted).toBe(true);
      // The core answers that automatic updates are supported.
      expect(updatePort).toHaveBeenCalledWith({
        webAppOrigin: "https://app.example",
        version: TEST_SETTINGS.version,
        platform: "linux",
        analyticsAllowed: expect.any(Function),
      });
      expect(application.host.capabilities.appAutoUpdate).toBe(true);
      expect(application.tokenStore.get()).toBeNull();
      // The core on the fakes describes no Linux session: the start goes on without notices.
      expect(hostOptions!.linuxSupport).toBeNull();
      expect(application.host.capabilityNotices).toEqual({});
      expect(warn).toHaveBeenCalledWith(
        "The desktop session could not be read:",
        "Linux session detection is available on Linux only",
      );
      warn.mockRestore();
    });

    it("an installed update restarts the core", async () => {
      // The tool has no updater plug-in: its commands are answered here; the restart reaches the core.
      const updater: Record<string, unknown> = {
        "plugin:updater|check": { rid: 1, currentVersion: "0.0.27", version: "0.0.28", date: null, notes: null },
        "plugin:updater|download": null,
        "plugin:updater|install": null,
      };
      const invoke = ((cmd: string, args?: unknown) =>
        cmd in updater ? Promise.resolve(updater[cmd]) : channel.invoke(cmd, args as never)) as typeof channel.invoke;
      const port = createAutoUpdatePort({
        channel: { invoke, callback: channel.callback },
        webAppOrigin: "https://app.example",
        version: TEST_SETTINGS.version,
        platform: "linux",
        analyticsAllowed: () => false,
      });
      const commands = nativeCommands(channel);
      await commands.setClipboardIntegrationEnabled({ enabled: true });
      expect((await commands.getClipboardSettingsStatus()).clipboardIntegrationEnabled).toBe(true);
      const update = (await port.check())!;
      await update.download(() => undefined);
      // The restart's answer never comes (the program is replaced): the call
      // is still pending when the tool ends.
      void update.install().catch(() => undefined);
      // A fresh core starts with the flag off.
      await until(
        () => commands.getClipboardSettingsStatus(),
        (status) => !status.clipboardIntegrationEnabled,
        "the restarted core",
      );
    });
  });
}
