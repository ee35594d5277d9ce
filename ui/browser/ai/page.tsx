// The history page with its AI actions for the browser tests (window.aiPage):
// the application assembled as the program assembles it, signed in at the
// stand-in with the session token in memory, the rollout flags of the four
// actions on, over the fake host and the fake items service. A screenshot
// taken there shows a picture of four coloured quadrants at the capture's
// size, and its crop is a PNG of the asked size.
import "../../src/shared/styles";
import { memoryTokenStore } from "../../src/account/credential-storage";
import { assembleApplication } from "../../src/app/application";
import { INITIAL_VIEW_STATE, useViewState, type SharedViewState } from "../../src/app/dialog-flags";
import type { OpenScreenshot, ScreenshotSelection } from "../../src/host/contract";
import type { Item } from "../../src/host/item-records";
import { canonicalFilter, type FilterInput } from "../../src/items/filter";
import type { ItemsRuntime } from "../../src/items/runtime";
import { buildSettings } from "../../src/shared/build-settings";
import { createFakeHost } from "../../src/testing/fake-host";
import { createFakeItems, type FakeItems } from "../../src/testing/fake-native";
import { toast } from "sonner";
import { mountFramed, unmountFramed } from "../frame-mount";

export interface AiPageOptions {
  /** The stand-in's address. */
  service: string;
  token: string;
  /** The items, newest first. */
  items: Array<Partial<Item>>;
  /** What a screenshot capture answers; its picture is four quadrants of its size unless given. */
  capture?: Omit<OpenScreenshot, "src"> & { src?: string };
}

export interface AiPage {
  open(options: AiPageOptions): Promise<void>;
  setFilter(filter: FilterInput): void;
  /** The items the store was asked to create, in order. */
  created(): Array<Record<string, unknown>>;
  /** The ids of the items in the store, newest first. */
  storedIds(): Promise<string[]>;
  dialogs(): SharedViewState;
  /** The arguments of every call of one fake host member, in order. */
  hostCalls(path: string): unknown[][];
  /** Shows an error toast that stays until it is dismissed. */
  toast(text: string): void;
  /** Dismisses every toast shown. */
  dismissToasts(): void;
}

declare global {
  interface Window {
    aiPage?: AiPage;
  }
}

let native: FakeItems | null = null;
let runtime: ItemsRuntime | null = null;
let fakeHost: ReturnType<typeof createFakeHost> | null = null;

// A canvas of the size, red, green / white, blue by quadrant.
function quadrants(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d")!;
  ["#ff0000", "#00ff00", "#ffffff", "#0000ff"].forEach((colour, i) => {
    context.fillStyle = colour;
    context.fillRect(((i % 2) * width) / 2, (Math.floor(i / 2) * height) / 2, width / 2, height / 2);
  });
  return canvas;
}

async function pngOf({ width, height }: ScreenshotSelection): Promise<Uint8Array> {
  const blob = await new Promise<Blob>((resolve) => quadrants(width, height).toBlob((made) => resolve(made!), "image/png"));
  return new Uint8Array(await blob.arrayBuffer());
}

window.aiPage = {
  async open(options) {
    unmountFramed();
    useViewState.setState({ ...INITIAL_VIEW_STATE });
    localStorage.clear();
    localStorage.setItem("tessaron.entry", JSON.stringify("account"));
    localStorage.setItem("tessaron.shortcutSetupSkipped", "true");
    native = createFakeItems({ copyAnswers: true });
    const { items } = options;
    native.seed(items.length, (i) => items[items.length - 1 - i]!);
    const fake = createFakeHost({ flags: { rephrase: true, translate: true, ocr: true, describeImage: true } });
    fakeHost = fake;
    const { capture } = options;
    if (capture) {
      const src = capture.src ?? quadrants(capture.pixelWidth, capture.pixelHeight).toDataURL("image/png");
      fake.answer("screenshot.beginCapture", () => ({ ...capture, src }));
      fake.answer("screenshot.crop", (selection: ScreenshotSelection) => pngOf(selection));
    }
    const tokenStore = memoryTokenStore();
    tokenStore.set(options.token);
    const application = assembleApplication({
      host: fake.host,
      settings: { ...buildSettings, webApp: options.service },
      tokenStore,
      itemsChannel: native.channel,
    });
    fake.host.attachAssets?.(application.assets.assetCheck);
    await application.account.refresh();
    runtime = await mountFramed(application, ".history-page");
  },
  setFilter: (filter) => runtime!.state.setState({ filter: canonicalFilter(filter) }),
  created: () => native!.callsTo("items_create" as never).map((args) => (args as { item: Record<string, unknown> }).item),
  async storedIds() {
    const page = (await native!.channel.invoke("items_get_page", { request: { limit: 16 }, filter: canonicalFilter({}) } as never)) as unknown as { items: Item[] };
    return page.items.map((item) => item.id);
  },
  dialogs: () => useViewState.getState(),
  hostCalls: (path) => fakeHost!.callsTo(path),
  toast: (text) => void toast.error(text, { duration: Infinity }),
  dismissToasts: () => void toast.dismiss(),
};
document.body.dataset.ready = "true";
