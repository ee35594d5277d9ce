// The capture road: every capture the host announces (a copy, or content
// dropped onto the panel) becomes a stored item. Its files move from the
// capture folder into the item's own folder, the capture folder is released,
// the item is typed and given its source, shown as a pending row and created;
// automatic tagging runs after it when it applies. Everything it reaches is
// handed in, so it runs the same over the desktop host and the fake one.
import type { AdoptSource, CapturesPort } from "../../host/contract";
import { isAssetId } from "../../host/local-assets";
import type { CapturedClipboard, CaptureOrigin } from "../../host/native";
import type { SettingsStore } from "../../settings";
import { classifyItem, type ContentType } from "../item-type";
import type { Item, ItemFile, RichClipboardContent, SourceApp } from "../../host/item-records";
import { captureText, diskFullReason, type Toasts } from "./messages";
import { buildItemSource, checkSourceApp, type ItemSource } from "./source";

/** The `item` argument of `items_create` as the road sends it. */
export type NewItem = {
  id: string;
  source: "clipboard" | "manual";
  text?: string;
  image?: string;
  richContent?: RichClipboardContent;
  contentType: ContentType | null;
  subType: string | null;
  sourceApp?: SourceApp;
  itemSource?: ItemSource;
  files?: ItemFile[];
};

/** A row shown for an item the store has not answered for yet. */
export type PendingItem = Item & { userId: "local-device" };

/** The settings the road reads, fresh at every step that needs them. */
export interface CaptureSettings {
  clipboardIntegration: boolean;
  sourceAttribution: boolean;
  sourceWebsite: boolean;
  autoTagging: boolean;
}

/** The road's settings read from the settings store at each call. */
export function captureSettingsOf(store: Pick<SettingsStore, "get">): () => CaptureSettings {
  return () => ({
    clipboardIntegration: store.get("clipboardIntegration"),
    sourceAttribution: store.get("sourceAttribution"),
    sourceWebsite: store.get("sourceWebsite"),
    autoTagging: store.get("autoTagging"),
  });
}

export interface SyncState {
  status: string;
  lastSyncAt: unknown;
  lastError: unknown;
}

/** Automatic tagging over the sync engine and item enrichment. */
export interface AutoTagging {
  /** Item enrichment is available and a sync engine runs. */
  available(): boolean;
  /** The sync engine it runs with now (tagging goes on only while it stays the same). */
  engine(): unknown;
  syncNow(): Promise<void>;
  state(): SyncState;
  /** Whether the item reached the service: a pass begun at or after `since` succeeded, the engine is idle, the item was not refused. */
  syncedSince(since: number, itemId: string): Promise<boolean>;
  /** The service's classification of an item the interface could not type. */
  classify(itemId: string): Promise<void>;
  enrich(itemId: string): Promise<void>;
  setEnriching(itemId: string, enriching: boolean): void;
}

export interface CaptureRoadDeps {
  assets: {
    adoptAsset(itemId: string, assetId: string, source: AdoptSource): Promise<void>;
    releaseCapture(captureId: string): Promise<void>;
    deleteItemAssets(itemId: string): Promise<void>;
  };
  items: {
    addPendingItem(item: PendingItem): void;
    removePendingItem(itemId: string): void;
    createItem(item: NewItem): Promise<unknown>;
    refetchItems(): Promise<unknown>;
  };
  settings(): CaptureSettings;
  toasts: Toasts;
  /** A new 21-character id (items and assets). */
  newId(): string;
  tagging?: AutoTagging;
  now?: () => Date;
  log?: Pick<Console, "error" | "warn">;
}

export interface CaptureRoad {
  /** Handles one capture from start to end; never rejects. */
  receive(capture: CapturedClipboard, origin?: CaptureOrigin): Promise<void>;
  /** Stores a capture under `itemId`; answers true when the item was stored. */
  captureClipboardItem(itemId: string, capture: CapturedClipboard): Promise<boolean>;
  /** Subscribes to the host's captures; answers the function that stops. */
  subscribe(captures: CapturesPort): () => void;
}

const REMOTE_IMAGE = /^https?:\/\//i;

function isEmpty(capture: CapturedClipboard): boolean {
  return (
    !capture.text &&
    !capture.image &&
    !capture.richContent &&
    !(capture.files && capture.files.length > 0)
  );
}

/** The file a non-remote capture image names: one of the capture folder, or a staged image. */
function imageSource(image: string, captureId: string | null): AdoptSource {
  if (isAssetId(image as unknown)) {
    if (!captureId) throw new Error("Dropped image capture is unavailable locally");
    return { captureId, fileName: image };
  }
  return { captureId: null, fileName: image.slice(Math.max(image.lastIndexOf("/"), image.lastIndexOf("\\")) + 1) };
}

export function createCaptureRoad(deps: CaptureRoadDeps): CaptureRoad {
  const log = deps.log ?? console;
  const now = deps.now ?? (() => new Date());

  const refresh = async () => {
    try {
      await deps.items.refetchItems();
    } catch (error) {
      log.error("Failed to refresh copies:", error);
    }
  };

  function pendingRow(item: NewItem): PendingItem {
    const at = now().toISOString();
    return {
      id: item.id,
      userId: "local-device",
      text: item.text ?? null,
      image: item.image ?? null,
      richContent: item.richContent ?? null,
      files: item.files ?? null,
      createdAt: at,
      updatedAt: at,
      contentType: item.contentType,
      subType: item.subType,
      sourceApp: item.sourceApp ?? null,
      itemSource: item.itemSource ?? null,
      derivationKind: null,
      sourceItemId: null,
      sourceLanguage: null,
      targetLanguage: null,
      collectionId: null,
      contributorEmail: null,
      tags: [],
    };
  }

  // Stores the capture; answers the type it was given, or null when it failed.
  async function store(itemId: string, capture: CapturedClipboard): Promise<{ typed: boolean; at: number } | null> {
    const files = capture.files && capture.files.length > 0 ? capture.files : null;
    const assetCount = (capture.richContent?.assets.length ?? 0) + (files?.length ?? 0);
    const sourceApp = checkSourceApp(capture.sourceApp);
    const itemSource = buildItemSource(sourceApp, capture.sourceWebsite);
    const type = classifyItem({
      text: capture.text,
      image: capture.image,
      richContent: capture.richContent,
      fileCount: files?.length ?? 0,
    });
    const { captureId, localAssets } = capture;
    let pending = false;
    let fileWork = false;
    let storedAt = 0;
    try {
      if (assetCount > 0 && (!captureId || !localAssets)) throw new Error("Clipboard assets are unavailable locally");
      let image = capture.image;
      if (image && !REMOTE_IMAGE.test(image) && !capture.richContent) {
        const source = imageSource(image, captureId ?? null);
        const assetId = deps.newId();
        fileWork = true;
        await deps.assets.adoptAsset(itemId, assetId, source);
        image = `asset:${assetId}`;
      }
      if (captureId && localAssets) {
        for (const [assetId, fileName] of Object.entries(localAssets)) {
          fileWork = true;
          await deps.assets.adoptAsset(itemId, assetId, { captureId, fileName });
        }
        try {
          await deps.assets.releaseCapture(captureId);
        } catch (error) {
          log.warn("Copy saved, but the capture could not be released:", error);
        }
      }
      const item: NewItem = { id: itemId, source: "clipboard", contentType: type.contentType, subType: type.subType };
      if (capture.text !== null && capture.text !== undefined) item.text = capture.text;
      if (image) item.image = image;
      if (capture.richContent) item.richContent = capture.richContent;
      if (sourceApp) item.sourceApp = sourceApp;
      if (itemSource) item.itemSource = itemSource;
      if (files) item.files = files;
      deps.items.addPendingItem(pendingRow(item));
      pending = true;
      await deps.items.createItem(item);
      storedAt = now().getTime();
    } catch (error) {
      if (pending) deps.items.removePendingItem(itemId);
      log.error("Failed to save copy:", error);
      const reason = diskFullReason(error);
      if (reason) deps.toasts.error(captureText("capture.saveFailed"), reason);
      else deps.toasts.error(captureText("capture.saveFailed"));
      // No item names the files moved for it: they go with their folder.
      if (fileWork)
        await deps.assets.deleteItemAssets(itemId).catch((removal: unknown) => {
          log.warn("The files of an unsaved copy could not be removed:", removal);
        });
      return null;
    }
    await refresh();
    deps.items.removePendingItem(itemId);
    return { typed: type.contentType !== null, at: storedAt };
  }

  async function tag(itemId: string, typed: boolean, storedAt: number, tagging: AutoTagging): Promise<void> {
    const engine = tagging.engine();
    const applies = () => deps.settings().autoTagging && tagging.available() && tagging.engine() === engine;
    await tagging.syncNow();
    if (!(await tagging.syncedSince(storedAt, itemId))) {
      const before = tagging.state();
      log.error("Failed to sync copy before automatic tagging:", before.lastError ?? `the sync engine is ${before.status}`);
      return;
    }
    if (!applies()) return;
    await Promise.all([
      typed ? null : tagging.classify(itemId).catch((error: unknown) => log.error("Failed to classify copy:", error)),
      tagging.enrich(itemId).catch((error: unknown) => log.error("Failed to enrich copy:", error)),
    ]);
    if (!applies()) return;
    await tagging.syncNow();
    if (tagging.state().status !== "idle") log.error("Unable to sync automatic tagging results");
  }

  async function receive(incoming: CapturedClipboard, origin: CaptureOrigin = "clipboard"): Promise<void> {
    const settings = deps.settings();
    // A drop is the user's explicit act: it is stored even while the
    // pasteboard is not watched.
    if (origin !== "drop" && !settings.clipboardIntegration) return;
    if (isEmpty(incoming)) return;
    const capture: CapturedClipboard = {
      ...incoming,
      sourceApp: settings.sourceAttribution && settings.clipboardIntegration ? incoming.sourceApp : null,
      sourceWebsite: settings.sourceWebsite && settings.clipboardIntegration ? incoming.sourceWebsite : null,
    };
    const itemId = deps.newId();
    const tagging = settings.autoTagging && deps.tagging?.available() ? deps.tagging : null;
    try {
      tagging?.setEnriching(itemId, true);
      const stored = await store(itemId, capture);
      if (!stored) return;
      if (tagging) await tag(itemId, stored.typed, stored.at, tagging);
      await refresh();
    } catch (error) {
      log.error("Failed to persist clipboard copy:", error);
    } finally {
      tagging?.setEnriching(itemId, false);
    }
  }

  return {
    receive,
    async captureClipboardItem(itemId, capture) {
      return (await store(itemId, capture)) !== null;
    },
    subscribe(captures) {
      const stopCaptures = captures.subscribe((capture, origin) => void receive(capture, origin));
      // A copy lost before it reached the road: said, with why.
      const stopFailures = captures.subscribeFailures((failure) =>
        deps.toasts.error(captureText("capture.saveFailed"), failure.message),
      );
      return () => {
        stopCaptures();
        stopFailures();
      };
    },
  };
}
