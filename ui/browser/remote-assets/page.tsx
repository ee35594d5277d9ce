// The rows of items whose files are not on this device, for the browser
// tests (window.remoteAssetsPage): the application assembled as the program
// assembles it, its service client pointed at the stand-in and its session
// token in memory, over the desktop host's clipboard and local asset store on
// a channel whose file-system calls are kept in memory and whose replay
// commands are recorded.
import "../../src/shared/styles";
import { createRoot, type Root } from "react-dom/client";
import { memoryTokenStore } from "../../src/account/credential-storage";
import { assembleApplication } from "../../src/app/application";
import type { Channel } from "../../src/host/channel";
import { createDesktopHost, SHORTCUT_KEY } from "../../src/host/desktop";
import { createFakeHost } from "../../src/testing/fake-host";
import { createFakeItems } from "../../src/testing/fake-native";
import { PreviewAssetsContext } from "../../src/history/render/preview-assets";
import { TestRowList } from "../../src/testing/row-list";
import { createItemsRuntime, ItemsProvider } from "../../src/items/runtime";
import type { Item } from "../../src/host/item-records";
import { buildSettings } from "../../src/shared/build-settings";

export interface RemoteAssetsOptions {
  /** The items, newest first. */
  items: Array<Partial<Item>>;
  /** The stand-in's address. */
  service: string;
  /** The stored session token; signed out without one. */
  token?: string;
}

export interface RemoteAssetsPage {
  open(options: RemoteAssetsOptions): Promise<void>;
  /** The replay commands sent, in order. */
  commands(): Array<[string, unknown]>;
  toasts(): string[];
  /** Paths of the files on this device, under the application-data folder. */
  files(): string[];
}

declare global {
  interface Window {
    remoteAssetsPage?: RemoteAssetsPage;
  }
}

const RECORDED = new Set(["select_clipboard_item", "recopy_clipboard_item", "hide_window"]);
const element = document.getElementById("root")!;
let root: Root | null = null;
let commands: Array<[string, unknown]> = [];
let toasts: string[] = [];
const files = new Map<string, Uint8Array>();

/** The file-system plug-in's calls of the local asset store, on a folder in memory. */
function fileSystem(cmd: string, args: any, options?: { headers?: Record<string, string> }): Promise<unknown> | null {
  switch (cmd) {
    case "plugin:fs|exists":
      return Promise.resolve(files.has(args.path));
    case "plugin:fs|read_file":
      return files.has(args.path) ? Promise.resolve(files.get(args.path)) : Promise.reject(new Error(`${args.path}: no such file`));
    case "plugin:fs|write_file":
      files.set(decodeURIComponent(options?.headers?.path ?? ""), args as Uint8Array);
      return Promise.resolve(null);
    case "plugin:fs|mkdir":
    case "plugin:fs|remove":
      return Promise.resolve(null);
    default:
      return null;
  }
}

window.remoteAssetsPage = {
  async open(options) {
    root?.unmount();
    commands = [];
    toasts = [];
    files.clear();
    const native = createFakeItems({ copyAnswers: true });
    native.seed(options.items.length, (i) => options.items[options.items.length - 1 - i]!);
    const channel: Channel = {
      ...native.channel,
      invoke: (<T,>(cmd: string, args?: unknown, invokeOptions?: { headers?: Record<string, string> }) => {
        const kept = fileSystem(cmd, args, invokeOptions);
        if (kept) return kept as Promise<T>;
        if (!RECORDED.has(cmd)) return native.channel.invoke<T>(cmd, args as never);
        commands.push([cmd, JSON.parse(JSON.stringify(args ?? null))]);
        return Promise.resolve((cmd === "hide_window" ? null : { missingTypes: [], fidelity: "original" }) as T);
      }) as Channel["invoke"],
    };
    const storage = new Map<string, string>([[SHORTCUT_KEY, JSON.stringify("CONTROL+SHIFT+V")]]);
    const desktop = createDesktopHost({
      channel,
      platform: "linux",
      webAppBaseUrl: options.service,
      storage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => void storage.set(key, value) },
    });
    const fake = createFakeHost({ capabilities: { paste: true } });
    const host = { ...fake.host, clipboard: desktop.clipboard!, localAssets: desktop.localAssets! };
    const tokenStore = memoryTokenStore();
    if (options.token) tokenStore.set(options.token);
    const application = assembleApplication({ host, settings: { ...buildSettings, webApp: options.service }, tokenStore, itemsChannel: channel });
    desktop.attachAssets!(application.assets.assetCheck);
    const runtime = createItemsRuntime({ store: application.items!.store });
    const record = (kind: string) => (text: string) => void toasts.push(`${kind}: ${text}`);
    root = createRoot(element);
    root.render(
      <ItemsProvider runtime={runtime}>
        <PreviewAssetsContext.Provider value={application.assets}>
          <div style={{ width: 420, padding: 16 }}>
            <TestRowList
              host={host}
              toasts={{ success: record("success"), warning: record("warning"), error: record("error") }}
              readAsset={(itemId, assetId) => application.assets.readAsset(itemId, assetId)}
              signedIn={options.token !== undefined}
            />
          </div>
        </PreviewAssetsContext.Provider>
      </ItemsProvider>,
    );
    while (element.querySelectorAll("article").length < options.items.length)
      await new Promise((resolve) => requestAnimationFrame(resolve));
  },
  commands: () => commands,
  toasts: () => toasts,
  files: () => [...files.keys()],
};
document.body.dataset.ready = "true";
