// The history panel's dialogs, drop-in and update notice for the browser
// tests (window.historyDialogsPage): a plain list of the fake native items
// with a checkbox per item, mounted with the capture road, over the fake
// host whose clipboard port is the desktop host's over a channel that keeps
// staged drop files in memory, and a service client pointed at the stand-in.
import "../../src/shared/styles";
import { useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { toast } from "sonner";
import { ToastArea } from "../../src/views/frame/ToastArea";
import { AccountProvider } from "../../src/account/account-context";
import { memoryTokenStore } from "../../src/account/credential-storage";
import { assembleApplication } from "../../src/app/application";
import type { CapabilityName } from "../../src/host/capabilities";
import type { Channel } from "../../src/host/channel";
import { createDesktopHost } from "../../src/host/desktop";
import { createFakeHost } from "../../src/testing/fake-host";
import { dropTaker } from "../../src/items/capture/drop";
import { CaptureRoad } from "../../src/views/frame/CaptureRoad";
import { createFakeItems, type FakeItems } from "../../src/testing/fake-native";
import { useItemList } from "../../src/items/item-list";
import { createItemsRuntime, ItemsProvider } from "../../src/items/runtime";
import type { Item } from "../../src/host/item-records";
import { buildSettings } from "../../src/shared/build-settings";
import { ApplicationProvider } from "../../src/app/application-context";
import { setDialogOpen } from "../../src/app/dialog-flags";
import {
  DeleteItemsDialog,
  DropOverlay,
  ManualItemDialog,
  UpdateNotice,
  useDropIn,
  useUpdateNotice,
} from "../../src/history/dialogs";
// The frame's styles, which the dialogs are drawn with in the program.
import "../../src/views/frame/frame.css";

export interface HistoryDialogsOptions {
  /** Texts of the stored items, newest first. */
  items: string[];
  /** The stand-in's address. */
  service: string;
  /** A session token to start with. */
  token?: string;
  capabilities?: Partial<Record<CapabilityName, boolean>>;
}

export interface StoredItem {
  text: string | null;
  contentType: string | null;
}

export interface HistoryDialogsPage {
  open(options: HistoryDialogsOptions): Promise<void>;
  /** The stored items, newest first. */
  stored(): StoredItem[];
  /** The items the interface asked to create, in order, as sent. */
  created(): Array<Record<string, unknown>>;
  /** Paths of the files staged for drops. */
  staged(): string[];
}

declare global {
  interface Window {
    historyDialogsPage?: HistoryDialogsPage;
  }
}

function Page() {
  const list = useItemList();
  const drop = useDropIn();
  const update = useUpdateNotice();
  useEffect(() => {
    document.body.dataset.listed = String(list.items.length);
  });
  if (update?.required) return <UpdateNotice update={update} />;
  return (
    <main {...drop.handlers} style={{ minHeight: "100vh", padding: 16, boxSizing: "border-box" }}>
      <h1>Clipboard history</h1>
      {drop.isDragging && <DropOverlay />}
      <div style={{ display: "flex", gap: 8 }}>
        <button type="button" onClick={() => setDialogOpen("manualItemCreation", true)}>
          New item
        </button>
        <button type="button" onClick={() => list.checkAllItems(true)}>
          Select all
        </button>
        <button type="button" onClick={() => setDialogOpen("deleteItems", true)}>
          Delete selected
        </button>
      </div>
      <ol aria-label="Item history">
        {list.items.map((item) => {
          const label = item.text ?? `(${item.contentType ?? "item"})`;
          const checked = list.isAllItemsChecked ? !list.excludedItemIds.includes(item.id) : list.checkedItemIds.includes(item.id);
          return (
            <li key={item.id}>
              <label>
                <input type="checkbox" checked={checked} onChange={(event) => list.setItemChecked(item.id, event.target.checked)} />
                {label}
              </label>
            </li>
          );
        })}
      </ol>
      {update && <UpdateNotice update={update} />}
      <DeleteItemsDialog list={list} />
      <ManualItemDialog list={list} />
    </main>
  );
}

/** The fake native items' channel, with the file-system calls of drop staging kept in memory. */
function stagingChannel(native: FakeItems, staged: Map<string, Uint8Array>): Channel {
  const invoke = native.channel.invoke;
  return {
    ...native.channel,
    invoke: (<T,>(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }) => {
      switch (cmd) {
        case "plugin:fs|mkdir":
          return Promise.resolve(null as T);
        case "plugin:fs|write_file": {
          const path = decodeURIComponent(options?.headers?.path ?? "");
          if (staged.has(path)) return Promise.reject(new Error(`${path} exists`));
          staged.set(path, args as Uint8Array);
          return Promise.resolve(null as T);
        }
        case "plugin:fs|remove":
          return Promise.resolve(null as T);
        default:
          return invoke<T>(cmd, args as never);
      }
    }) as Channel["invoke"],
  };
}

const element = document.getElementById("root")!;
let root: Root | null = null;
let native: FakeItems | null = null;
const staged = new Map<string, Uint8Array>();

window.historyDialogsPage = {
  async open(options) {
    root?.unmount();
    staged.clear();
    toast.dismiss();
    document.body.dataset.listed = "";
    native = createFakeItems({ copyAnswers: true });
    native.seed(options.items.length, (i) => ({ text: options.items[options.items.length - 1 - i]! }));
    const channel = stagingChannel(native, staged);
    const fake = createFakeHost({ capabilities: options.capabilities ?? {}, webAppBaseUrl: "https://app.tessaron.test" });
    const desktop = createDesktopHost({ channel, platform: "linux", webAppBaseUrl: "https://app.tessaron.test", takeDrop: dropTaker() });
    const host = { ...fake.host, clipboard: desktop.clipboard! };
    const tokenStore = memoryTokenStore();
    if (options.token) tokenStore.set(options.token);
    const application = assembleApplication({
      host,
      settings: { ...buildSettings, webApp: options.service },
      tokenStore,
      itemsChannel: channel,
    });
    const runtime = createItemsRuntime({ store: application.items!.store });
    root = createRoot(element);
    root.render(
      <ApplicationProvider application={application}>
        <AccountProvider value={{ account: application.account, aiConsent: application.aiConsent, entry: application.entry }}>
          <ItemsProvider runtime={runtime}>
            <CaptureRoad host={host} assets={application.assets} />
            <Page />
          </ItemsProvider>
        </AccountProvider>
        <ToastArea />
      </ApplicationProvider>,
    );
    while (document.body.dataset.listed !== String(options.items.length)) await new Promise((resolve) => requestAnimationFrame(resolve));
  },
  stored: () =>
    [...native!.items.values()]
      .sort((a: Item, b: Item) => b.createdAt.localeCompare(a.createdAt))
      .map((item) => ({ text: item.text, contentType: item.contentType })),
  created: () => native!.callsTo("items_create").map((args) => args.item as Record<string, unknown>),
  staged: () => [...staged.keys()],
};
document.body.dataset.ready = "true";
