// The history rows page of the browser tests: rows drawn from the fake items
// service on the fake host, whose clipboard port is the desktop host's over
// a channel that records the native replay commands (window.rowsPage).
import "../../src/shared/styles";
import { createRoot, type Root } from "react-dom/client";
import { createAssetLayer } from "../../src/host/asset-layer";
import type { Channel } from "../../src/host/channel";
import { createDesktopHost, SHORTCUT_KEY } from "../../src/host/desktop";
import { createFakeHost } from "../../src/testing/fake-host";
import { flagValues } from "../../src/service/telemetry/flags";
import { createItemsClient } from "../../src/items/client";
import { createFakeItems } from "../../src/testing/fake-native";
import { TestRowList } from "../../src/testing/row-list";
import { createItemsRuntime, ItemsProvider } from "../../src/items/runtime";
import { createItemStore } from "../../src/items/store";
import type { Collection, Item } from "../../src/host/item-records";

export interface RowsPageOptions {
  /** Paste where the host can paste, else copy. */
  mode: "paste" | "copy";
  /** The items, newest first. */
  items: Array<Partial<Item>>;
  collections?: Collection[];
  /** Every rollout flag on. */
  allFlags?: boolean;
  signedIn?: boolean;
  aiConsent?: boolean;
}

export interface RowsPage {
  open(options: RowsPageOptions): Promise<void>;
  /** The native commands the replay sent, in order. */
  commands(): Array<[string, unknown]>;
  toasts(): string[];
}

declare global {
  interface Window {
    rowsPage?: RowsPage;
  }
}

const RECORDED = new Set(["select_clipboard_item", "recopy_clipboard_item", "hide_window"]);
const element = document.getElementById("root")!;
let root: Root | null = null;
let commands: Array<[string, unknown]> = [];
let toasts: string[] = [];

window.rowsPage = {
  async open(options) {
    root?.unmount();
    commands = [];
    toasts = [];
    const native = createFakeItems({ copyAnswers: true });
    native.seed(options.items.length, (i) => options.items[options.items.length - 1 - i]!);
    if (options.collections) native.answer("items_list_collections", () => options.collections);
    const channel: Channel = {
      ...native.channel,
      invoke: (<T,>(cmd: string, args?: unknown) => {
        if (!RECORDED.has(cmd)) return native.channel.invoke<T>(cmd, args as never);
        commands.push([cmd, JSON.parse(JSON.stringify(args ?? null))]);
        return Promise.resolve((cmd === "hide_window" ? null : { missingTypes: [], fidelity: "plain" }) as T);
      }) as Channel["invoke"],
    };
    const fake = createFakeHost({ capabilities: { paste: options.mode === "paste" } });
    const assets = createAssetLayer({ localAssets: fake.host.localAssets! });
    // A stored shortcut: the desktop host hides the panel after a paste.
    const storage = new Map<string, string>([[SHORTCUT_KEY, JSON.stringify("CONTROL+SHIFT+V")]]);
    const desktop = createDesktopHost({
      channel,
      platform: "linux",
      webAppBaseUrl: "https://app.tessaron.test",
      storage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => void storage.set(key, value) },
    });
    desktop.attachAssets!(assets.assetCheck);
    const host = { ...fake.host, clipboard: desktop.clipboard! };
    const store = createItemStore({ client: createItemsClient(channel), localAssets: fake.host.localAssets! });
    const runtime = createItemsRuntime({ store });
    const record = (kind: string) => (text: string) => void toasts.push(`${kind}: ${text}`);
    root = createRoot(element);
    root.render(
      <ItemsProvider runtime={runtime}>
        <div style={{ width: 420, padding: 16 }}>
          <TestRowList
            host={host}
            toasts={{ success: record("success"), warning: record("warning"), error: record("error") }}
            readAsset={(itemId, assetId) => assets.readAsset(itemId, assetId)}
            {...(options.allFlags ? { flags: flagValues(() => true) } : {})}
            signedIn={options.signedIn ?? false}
            aiConsent={{ granted: options.aiConsent ?? false, open: () => undefined }}
          />
        </div>
      </ItemsProvider>,
    );
    while (element.querySelectorAll("article").length < options.items.length)
      await new Promise((resolve) => requestAnimationFrame(resolve));
  },
  commands: () => commands,
  toasts: () => toasts,
};
document.body.dataset.ready = "true";
