// What the sync engine does with an item's asset files: the descriptor of
// the assets a snapshot needs uploaded before it is pushed, and the hooks
// the application gives every engine: uploading them (`prepare`, which
// gives up on an item whose upload failed the same lasting way on three
// passes, so that the item becomes a recovery row instead of holding back
// every later change of this device), keeping
// copies of a refused item's files under a fresh id (`preserveRejected`),
// dropping such copies (`discardRejected`) and removing the folders of items
// that are gone (`removeItems`).
import type { AssetRef } from "../../host/asset-layer";
import type { LocalAssetsPort } from "../../host/contract";
import type { ItemSnapshot, RejectedSyncItem } from "../../host/item-records";
import { readRichContent } from "../../host/rich-content";
import { UploadError } from "../../host/upload";
import { HttpRequestError, NetworkError } from "../../service/client";

/** An asset of a snapshot as the upload step sends it. */
export type AssetDescriptor = AssetRef;

/** An item the asset step gave up on: it is not pushed but kept as a recovery row. */
export interface RefusedUpload {
  id: string;
  reason: "too_large" | "invalid";
}

export interface AssetHooks {
  /** Uploads the snapshots' assets; answers the items given up on (left out of the push). */
  prepare(snapshots: ItemSnapshot[], signal?: AbortSignal): Promise<{ refused: RefusedUpload[] }>;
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
  // A snapshot the interface cannot read names no assets it could know.
  const rich = readRichContent(snapshot.richContent);
  for (const asset of rich?.assets ?? [])
    byId.set(asset.id, { id: asset.id, kind: asset.kind, contentType: asset.contentType, byteLength: asset.byteLength });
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
  if (rich === null && typeof snapshot.image === "string" && snapshot.image.startsWith("asset:")) {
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
  /** A file of a recovery row's kept copies (under its `assetItemId`), or null when it is not here. */
  readKept(assetItemId: string, assetId: string): Promise<Blob | null>;
  /** Forgets which item and asset pairs were reported as pushed without their bytes. */
  forgetPushedWithoutAssets(): void;
}

/** Passes on which one item's asset upload may fail the same lasting way before the item is given up on. */
export const ASSET_ATTEMPTS = 3;

/**
 * Whether a failed upload would fail the same way on the next pass: a ticket
 * or file the policy refuses, a file too large, a source gone, a storage or
 * ticket answer that is no server trouble (403, 404...). A failure to reach
 * the service or storage, an abort, a busy server and a lapsed session are not.
 */
function lasting(error: unknown): boolean {
  if (error instanceof UploadError) {
    if (error.kind === "network" || error.kind === "aborted") return false;
    if (error.kind !== "status") return true;
    return !transientStatus(error.status ?? 0);
  }
  if (error instanceof HttpRequestError) return !transientStatus(error.status) && error.status !== 401;
  if (error instanceof NetworkError || (error instanceof Error && (error.name === "NetworkError" || error.name === "AbortError")))
    return false;
  return error instanceof Error;
}

const transientStatus = (status: number) => status === 408 || status === 429 || status >= 500;

export function createAssetHooks({ localAssets, uploadItemAssets, newId, log = console }: AssetHookOptions): ApplicationAssetHooks {
  const reported = new Set<string>();
  // Lasting failures in a row, by item id and revision: an edit starts afresh.
  const failures = new Map<string, number>();
  return {
    async prepare(snapshots, signal) {
      const refused: RefusedUpload[] = [];
      if (!uploadItemAssets) return { refused };
      for (const snapshot of snapshots) {
        const assets = assetDescriptors(snapshot);
        if (assets.length === 0) continue;
        const key = `${snapshot.id}\u0000${String(snapshot.rev)}`;
        let missingLocally: string[];
        try {
          ({ missingLocally } = await uploadItemAssets(snapshot.id, assets, signal));
          failures.delete(key);
        } catch (error) {
          if (signal?.aborted || !lasting(error)) throw error;
          const count = (failures.get(key) ?? 0) + 1;
          if (count < ASSET_ATTEMPTS) {
            failures.set(key, count);
            throw error;
          }
          failures.delete(key);
          const reason = error instanceof UploadError && error.kind === "too_large" ? "too_large" : "invalid";
          log.warn("sync: asset upload keeps failing, item kept for recovery", {
            itemId: snapshot.id,
            message: error instanceof Error ? error.message : String(error),
          });
          refused.push({ id: snapshot.id, reason });
          continue;
        }
        for (const assetId of missingLocally) {
          const key = `${snapshot.id}/${assetId}`;
          if (reported.has(key)) continue;
          reported.add(key);
          log.warn("sync: asset has no local bytes, item pushed without it", { itemId: snapshot.id, assetId });
        }
      }
      return { refused };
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
    readKept: (assetItemId, assetId) => localAssets.get(assetItemId, assetId),
    forgetPushedWithoutAssets: () => reported.clear(),
  };
}
