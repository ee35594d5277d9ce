// What the sync engine does with an item's asset files: the descriptor of
// the assets a snapshot needs uploaded before it is pushed, and the hooks
// the application gives every engine: uploading them (`prepare`), keeping
// copies of a refused item's files under a fresh id (`preserveRejected`),
// dropping such copies (`discardRejected`) and removing the folders of items
// that are gone (`removeItems`).
import type { LocalAssetsPort } from "../../host/contract";
import type { ItemSnapshot, RejectedSyncItem } from "../../host/item-records";

export interface AssetDescriptor {
  id: string;
  kind: string;
  contentType: string;
  byteLength?: number;
}

export interface AssetHooks {
  prepare(snapshots: ItemSnapshot[], signal?: AbortSignal): Promise<void>;
  /** Answers, by item id, the id its copies were kept under (items with at least one file copied). */
  preserveRejected(userId: string, snapshots: ItemSnapshot[]): Promise<Map<string, string>>;
  discardRejected(rows: RejectedSyncItem[]): Promise<void>;
  removeItems(itemIds: string[]): Promise<void>;
}

const ASSET_ID = /^[A-Za-z0-9_-]{1,64}$/;
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The assets to upload before a snapshot is pushed; none for a tombstone. */
export function assetDescriptors(snapshot: ItemSnapshot): AssetDescriptor[] {
  if (snapshot.deletedAt !== undefined && snapshot.deletedAt !== null) return [];
  const byId = new Map<string, AssetDescriptor>();
  const rich = snapshot.richContent;
  if (isObject(rich) && Array.isArray(rich.assets)) {
    for (const asset of rich.assets) {
      if (!isObject(asset) || typeof asset.id !== "string") continue;
      byId.set(asset.id, {
        id: asset.id,
        kind: String(asset.kind),
        contentType: String(asset.contentType),
        ...(typeof asset.byteLength === "number" ? { byteLength: asset.byteLength } : {}),
      });
    }
  }
  if (Array.isArray(snapshot.files)) {
    for (const file of snapshot.files) {
      if (!isObject(file) || typeof file.assetId !== "string") continue;
      byId.set(file.assetId, {
        id: file.assetId,
        kind: "native",
        contentType: "application/octet-stream",
        ...(typeof file.byteLength === "number" ? { byteLength: file.byteLength } : {}),
      });
    }
  }
  if ((rich === undefined || rich === null) && typeof snapshot.image === "string" && snapshot.image.startsWith("asset:")) {
    const id = snapshot.image.slice("asset:".length);
    if (ASSET_ID.test(id)) byId.set(id, { id, kind: "preview", contentType: "image/png" });
  }
  return [...byId.values()];
}

export interface AssetHookOptions {
  localAssets: Pick<LocalAssetsPort, "get" | "put" | "deleteItem">;
  /** Uploads an item's assets, answering the ids without local bytes; absent while uploads are not offered. */
  uploadItemAssets?: (
    itemId: string,
    assets: readonly AssetDescriptor[],
    signal?: AbortSignal,
  ) => Promise<{ missingLocally: string[] }>;
  /** A fresh 21-character id. */
  newId: () => string;
  log?: Pick<Console, "warn">;
}

export interface ApplicationAssetHooks extends AssetHooks {
  /** Forgets which item and asset pairs were reported as pushed without their bytes. */
  forgetPushedWithoutAssets(): void;
}

export function createAssetHooks({ localAssets, uploadItemAssets, newId, log = console }: AssetHookOptions): ApplicationAssetHooks {
  const reported = new Set<string>();
  return {
    async prepare(snapshots, signal) {
      if (!uploadItemAssets) return;
      for (const snapshot of snapshots) {
        const assets = assetDescriptors(snapshot);
        if (assets.length === 0) continue;
        const { missingLocally } = await uploadItemAssets(snapshot.id, assets, signal);
        for (const assetId of missingLocally) {
          const key = `${snapshot.id}/${assetId}`;
          if (reported.has(key)) continue;
          reported.add(key);
          log.warn("sync: asset has no local bytes, item pushed without it", { itemId: snapshot.id, assetId });
        }
      }
    },
    async preserveRejected(_userId, snapshots) {
      const kept = new Map<string, string>();
      for (const snapshot of snapshots) {
        let copyId: string | null = null;
        for (const asset of assetDescriptors(snapshot)) {
          const blob = await localAssets.get(snapshot.id, asset.id);
          if (!blob) continue;
          copyId ??= newId();
          await localAssets.put(copyId, asset.id, blob);
        }
        if (copyId !== null) kept.set(snapshot.id, copyId);
      }
      return kept;
    },
    async discardRejected(rows) {
      for (const row of rows) {
        if (typeof row.assetItemId === "string") await localAssets.deleteItem(row.assetItemId);
      }
    },
    async removeItems(itemIds) {
      for (const itemId of itemIds) await localAssets.deleteItem(itemId);
    },
    forgetPushedWithoutAssets: () => reported.clear(),
  };
}
