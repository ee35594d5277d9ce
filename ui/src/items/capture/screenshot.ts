// The screenshot actions: what happens to the area the overlay hands over.
// The capture is ended with its pixels kept and the area cut to a PNG; "save"
// stores it as an image item, "extract" stores the text the service reads in
// it, "describe" stores the screenshot, lets it reach the service and stores
// the description the service makes of it. A pending row stands for the
// action while it runs; its failures end in a toast or the consent dialog.
// The service's side (the text reading, the description, sync) is handed in,
// so that the actions run where it does not exist yet.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { LocalAssetsPort, ScreenshotPort, ScreenshotSelection } from "../../host/contract";
import { askConsentAgain, localCopyOf, type AiService, type ConsentRecheck, type DerivedItem } from "../enrichment/service";
import { captureText, type Toasts } from "./messages";
import type { AutoTagging } from "./road";

export type ScreenshotAction = "save" | "extract" | "describe";

/** A row shown while an action runs on a screenshot. */
export interface PendingScreenshot {
  id: string;
  action: ScreenshotAction;
}

/** The largest PNG a screenshot action keeps or sends. */
export const SCREENSHOT_MAX_BYTES = 8_388_608;

/** What the history and the overlay share of the actions: the pending rows (newest first) and the actions. */
export interface ScreenshotHandOver {
  pending: PendingScreenshot[];
  run: ((action: ScreenshotAction, crop: ScreenshotSelection) => Promise<void>) | null;
}

export type ScreenshotHandOverStore = StoreApi<ScreenshotHandOver>;

export function createScreenshotHandOver(): ScreenshotHandOverStore {
  return createStore<ScreenshotHandOver>(() => ({ pending: [], run: null }));
}

let shared: ScreenshotHandOverStore | null = null;

/** The one hand-over of the interface. */
export function sharedScreenshotHandOver(): ScreenshotHandOverStore {
  shared ??= createScreenshotHandOver();
  return shared;
}

/** The service's AI work on screenshots; each answers null when the answer carries no item. */
export type ScreenshotAi = Pick<AiService, "readScreenshotText" | "describeImage">;

export type ScreenshotSync = Pick<AutoTagging, "syncNow" | "syncedSince">;

/** The AI consent: which failures mean consent is needed, its read again, and its dialog. */
export interface ScreenshotConsent extends ConsentRecheck {
  isConsentFailure(error: unknown): boolean;
}

export interface ScreenshotActionDeps {
  screenshot?: Pick<ScreenshotPort, "crop" | "endCapture">;
  assets: Pick<LocalAssetsPort, "put" | "deleteItem">;
  items: {
    createItem(item: Record<string, unknown> & { id: string; source: string }): Promise<unknown>;
    refetchItems(): Promise<unknown>;
  };
  handOver: ScreenshotHandOverStore;
  /** Clears the capture the overlay shows. */
  clearCapture(): void;
  toasts: Toasts;
  /** A new 21-character id (items and assets). */
  newId(): string;
  ai?: ScreenshotAi;
  sync?: ScreenshotSync;
  consent?: ScreenshotConsent;
  log?: Pick<Console, "error">;
}

class TooLarge extends Error {
  constructor() {
    super("The screenshot is too large");
  }
}

const FAILED = {
  save: "screenshot.saveFailed",
  extract: "screenshot.extractFailed",
  describe: "screenshot.describeFailed",
} as const;

const pngBlob = (png: Uint8Array) => new Blob([png as BlobPart], { type: "image/png" });

export function createScreenshotActions(deps: ScreenshotActionDeps) {
  const { handOver, toasts } = deps;
  const log = deps.log ?? console;

  const refresh = async () => {
    try {
      await deps.items.refetchItems();
    } catch (error) {
      log.error("Failed to refresh copies:", error);
    }
  };

  // The PNG under `itemId` as an image item; no folder is left without its item. Answers when it was stored.
  async function storeScreenshot(itemId: string, png: Uint8Array): Promise<number> {
    if (png.byteLength > SCREENSHOT_MAX_BYTES) throw new TooLarge();
    const assetId = deps.newId();
    try {
      await deps.assets.put(itemId, assetId, pngBlob(png));
      await deps.items.createItem({
        id: itemId,
        source: "manual",
        image: `asset:${assetId}`,
        contentType: "image",
        subType: "screenshot",
      });
    } catch (error) {
      await deps.assets.deleteItem(itemId).catch((removal: unknown) => {
        log.error("The files of an unsaved screenshot could not be removed:", removal);
      });
      throw error;
    }
    const storedAt = Date.now();
    await refresh();
    return storedAt;
  }

  async function storeDerived(derived: DerivedItem | null, missing: string): Promise<void> {
    if (!derived) throw new Error(missing);
    await deps.items.createItem(localCopyOf(derived));
    await refresh();
  }

  function needAi(): ScreenshotAi {
    if (!deps.ai) throw new Error("Item enrichment is not available: the host supplies no AI");
    return deps.ai;
  }

  // Takes the area's PNG while the capture ends with its pixels kept; the capture is cleared after.
  async function cropAndEnd(screenshot: NonNullable<ScreenshotActionDeps["screenshot"]>, crop: ScreenshotSelection) {
    const ended = screenshot.endCapture({ keepPixels: true }).catch((error: unknown) => {
      log.error("Failed to close the screenshot overlay:", error);
    });
    try {
      return await screenshot.crop(crop);
    } finally {
      await ended;
      deps.clearCapture();
    }
  }

  async function showFailure(action: ScreenshotAction, error: unknown, saved: boolean): Promise<void> {
    if (action === "describe" && saved) {
      toasts.error(captureText("screenshot.describeFailedSaved"));
      return;
    }
    if (deps.consent?.isConsentFailure(error) && (await askConsentAgain(deps.consent, log))) return;
    toasts.error(captureText(error instanceof TooLarge ? "screenshot.tooLarge" : FAILED[action]));
  }

  return async function run(action: ScreenshotAction, crop: ScreenshotSelection): Promise<void> {
    const { screenshot } = deps;
    if (!screenshot) return;
    const itemId = deps.newId();
    handOver.setState((s) => ({ pending: [{ id: itemId, action }, ...s.pending] }));
    let saved = false;
    try {
      const png = await cropAndEnd(screenshot, crop);
      if (action === "save") {
        await storeScreenshot(itemId, png);
        toasts.success(captureText("screenshot.saved"));
      } else if (action === "extract") {
        if (png.byteLength > SCREENSHOT_MAX_BYTES) throw new TooLarge();
        await storeDerived(await needAi().readScreenshotText(png), "The server returned no text");
        toasts.success(captureText("screenshot.extracted"));
      } else {
        const storedAt = await storeScreenshot(itemId, png);
        saved = true;
        const { sync } = deps;
        if (sync) await sync.syncNow();
        if (!sync || !(await sync.syncedSince(storedAt, itemId))) throw new Error("The screenshot has not reached the server yet");
        await storeDerived(await needAi().describeImage(itemId), "The server returned no description");
        toasts.success(captureText("screenshot.described"));
      }
    } catch (error) {
      log.error("Failed to run the screenshot action:", error);
      await showFailure(action, error, saved);
    } finally {
      deps.clearCapture();
      handOver.setState((s) => ({ pending: s.pending.filter((row) => row.id !== itemId) }));
    }
  };
}
