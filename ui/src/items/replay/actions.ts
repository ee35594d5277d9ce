// The history panel's item actions over the host's clipboard port, with the
// toasts the user sees: replaying (paste, copy again), saving to a file,
// dragging files or text out, and content dropped onto the panel (the whole
// drop, or its files alone on a host that takes only files). Each action
// plans its record from the item (which assets are here, the replay mode,
// the drag's files and formats) and hands the plan to the host.
import type { AssetLayer } from "../../host/asset-layer";
import type { AssetCheck, ClipboardPort } from "../../host/contract";
import type { ClipboardWriteResult, ReplayMode } from "../../host/native";
import { sanitizeHtml } from "../content/sanitize";
import { shownMessage } from "../../shared/error-text";
import type { Item } from "../../host/item-records";
import { dropHasContent, readDataTransfer } from "../capture/drop";
import { captureText, type Toasts } from "../capture/messages";
import { planFileDrag, planReplay, planSave, textDragFormats, withMissingTypes } from "./replay";
import { panelToasts } from "../capture/toasts";

export interface ItemActionDeps {
  clipboard: ClipboardPort;
  toasts: Toasts;
  /** Reads an asset through the asset layer, fetching it when it is not here. */
  readAsset(itemId: string, assetId: string): Promise<Blob | null>;
  log?: Pick<Console, "error">;
}

export interface ItemActions {
  /** Answers null when the item's image could not be brought here. */
  paste(item: Item, mode?: ReplayMode): Promise<ClipboardWriteResult | null>;
  copy(item: Item, mode?: ReplayMode): Promise<ClipboardWriteResult | null>;
  saveToFile(item: Item): Promise<boolean>;
  dragFiles(item: Item): Promise<void>;
  dragText(item: Item): Promise<void>;
  /** Answers whether the drop was saved. */
  drop(transfer: DataTransfer): Promise<boolean>;
}

/** A failure's own message for a toast, empty when it has none to show. */
function messageOf(error: unknown): string {
  return shownMessage(error) ?? "";
}

export function createItemActions(deps: ItemActionDeps): ItemActions {
  const { clipboard, toasts } = deps;
  const log = deps.log ?? console;
  // The asset layer's check: an asset counts as here when it can be read (fetched when it is not).
  const check: AssetCheck = async (itemId, assetId) => (await deps.readAsset(itemId, assetId)) !== null;

  // An item's kept image must be here before a replay names it.
  async function imageReady(item: Item): Promise<boolean> {
    if (!item.image?.startsWith("asset:")) return true;
    try {
      if (await deps.readAsset(item.id, item.image.slice("asset:".length))) return true;
    } catch (error) {
      log.error("Failed to load the item's image:", error);
    }
    toasts.error(captureText("toast.imageLoadFailed"));
    return false;
  }

  async function replay(port: ClipboardPort["paste"], item: Item, mode: ReplayMode | undefined) {
    if (!(await imageReady(item))) return null;
    try {
      const { copiedContent, mode: sent, missingTypes } = await planReplay(item, mode, check);
      return withMissingTypes(await port({ copiedContent, mode: sent }), missingTypes);
    } catch (error) {
      const message = messageOf(error);
      toasts.error(
        message === "Copy is still saving" ? captureText("toast.copyStillSaving") : captureText("toast.copyFailed", { message }),
      );
      throw error;
    }
  }

  async function drag(run: () => Promise<void>) {
    try {
      await run();
    } catch (error) {
      toasts.error(messageOf(error) || captureText("toast.dragFailed"));
      throw error;
    }
  }

  return {
    paste: (item, mode) => replay((request) => clipboard.paste(request), item, mode),
    copy: (item, mode) => replay((request) => clipboard.copy(request), item, mode),
    async saveToFile(item) {
      try {
        return await clipboard.saveToFile(await planSave(item, check));
      } catch (error) {
        toasts.error(captureText("toast.saveToFileFailed", { message: messageOf(error) }));
        throw error;
      }
    },
    dragFiles: (item) => drag(async () => clipboard.dragFiles({ itemId: item.id, files: await planFileDrag(item, check) })),
    dragText: (item) => drag(async () => clipboard.dragText({ formats: textDragFormats(item, sanitizeHtml) })),
    drop: (transfer) => saveDrop({ clipboard, toasts, log }, transfer),
  };
}

/** The panel's item actions: over the host's clipboard port and the asset layer, with the panel's toasts. */
export function panelItemActions(clipboard: ClipboardPort, assets: Pick<AssetLayer, "readAsset">): ItemActions {
  return createItemActions({ clipboard, toasts: panelToasts, readAsset: (itemId, assetId) => assets.readAsset(itemId, assetId) });
}

/**
 * Hands a drop to the host: all of it where the host takes a whole drop,
 * else its files where the host takes files alone. Answers whether anything
 * was saved; a drop the host cannot take goes nowhere, without a toast.
 */
export async function saveDrop(
  deps: { clipboard: Pick<ClipboardPort, "dropTransfer" | "dropFiles">; toasts: Toasts; log?: Pick<Console, "error"> },
  transfer: DataTransfer,
): Promise<boolean> {
  const { clipboard, toasts } = deps;
  const log = deps.log ?? console;
  const content = readDataTransfer(transfer);
  if (!dropHasContent(content)) return false;
  let hand: (() => Promise<void>) | null = null;
  if (clipboard.dropTransfer) hand = () => clipboard.dropTransfer!(transfer);
  else if (clipboard.dropFiles && content.files.length > 0) hand = () => clipboard.dropFiles!(Array.from(transfer.files));
  if (!hand) return false;
  try {
    await hand();
    toasts.success(captureText("toast.dropped"));
    return true;
  } catch (error) {
    log.error("Dropped items failed:", error);
    toasts.error(messageOf(error) || captureText("toast.dropFailed"));
    return false;
  }
}
