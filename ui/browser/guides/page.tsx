// The guide pages alone for the browser tests, on the fake host whose window
// and app-information ports are the desktop host's over a channel that
// records the native commands and answers the app's identifier and name
// (window.guidesPage). The desktop host reads the stored shortcut from the
// page's local storage, as in the program; a navigate records where the
// page went.
import "../../src/shared/styles";
import { createRoot, type Root } from "react-dom/client";
import type { Channel } from "../../src/host/channel";
import { createDesktopHost } from "../../src/host/desktop";
import { createFakeHost } from "../../src/testing/fake-host";
import type { WindowManager } from "../../src/shared/paths";
import { HidingPage } from "../../src/views/guides/HidingPage";
import { WindowManagerPage } from "../../src/views/guides/WindowManagerPage";

export interface GuidesPageOptions {
  page: "hiding" | "window-manager";
  manager?: WindowManager;
  /** The app's identifier and name as the shell answers them; a missing one is refused. */
  identifier?: string;
  name?: string;
}

export interface GuidesPage {
  open(options: GuidesPageOptions): void;
  /** The native commands sent, in order, with the time since the page opened. */
  commands(): Array<{ cmd: string; at: number }>;
  navigations(): Array<{ to: string; replace: boolean; search: unknown; at: number }>;
}

declare global {
  interface Window {
    guidesPage?: GuidesPage;
  }
}

const element = document.getElementById("root")!;
let root: Root | null = null;
let opened = 0;
let commands: Array<{ cmd: string; at: number }> = [];
let navigations: Array<{ to: string; replace: boolean; search: unknown; at: number }> = [];

window.guidesPage = {
  open(options) {
    root?.unmount();
    commands = [];
    navigations = [];
    opened = performance.now();
    const answers: Record<string, unknown> = { "plugin:app|identifier": options.identifier, "plugin:app|name": options.name };
    const channel: Channel = {
      invoke: (<T,>(cmd: string) => {
        commands.push({ cmd, at: performance.now() - opened });
        if (cmd in answers) {
          const answer = answers[cmd];
          return answer === undefined ? Promise.reject(new Error(`${cmd} refused`)) : Promise.resolve(answer as T);
        }
        return Promise.resolve(null as T);
      }) as Channel["invoke"],
      listen: () => Promise.resolve(() => Promise.resolve()),
      callback: () => 0,
      convertFileSrc: (path) => path,
      platform: () => "linux",
    };
    const desktop = createDesktopHost({ channel, platform: "linux", webAppBaseUrl: "https://app.tessaron.test" });
    const fake = createFakeHost();
    const host = { ...fake.host, window: desktop.window!, appInfo: desktop.appInfo! };
    const navigate = (to: string, how?: { replace?: boolean; search?: unknown }) =>
      void navigations.push({ to, replace: how?.replace === true, search: how?.search ?? null, at: performance.now() - opened });
    root = createRoot(element);
    root.render(
      options.page === "hiding" ? (
        <HidingPage host={host} navigate={navigate} />
      ) : (
        <WindowManagerPage host={host} manager={options.manager} navigate={navigate} />
      ),
    );
  },
  commands: () => commands,
  navigations: () => navigations,
};
document.body.dataset.ready = "true";
