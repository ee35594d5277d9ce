// The asset layer over the host's local asset store: reading an asset (from
// this device, else from the service while remote fetching is allowed, kept
// here once fetched), object URLs for previews, and the hand-over of an
// item's assets to the upload pipeline.
import type { AdoptSource, AssetCheck, LocalAssetsPort } from "./contract";
import type { UploadSource } from "./native";

/** One asset of an item as the upload step names it: its id, kind, content type and, when known, its length. */
export interface AssetRef {
  id: string;
  kind: string;
  contentType: string;
  byteLength?: number;
}

export type ItemAssetUpload = (
  itemId: string,
  assets: ReadonlyArray<{ asset: AssetRef; source: UploadSource }>,
  signal?: AbortSignal,
) => Promise<void>;

export interface AssetLayerOptions {
  localAssets: LocalAssetsPort;
  /** Downloads an asset from the service; a failure carries its HTTP `status`. */
  download?: (itemId: string, assetId: string) => Promise<Blob>;
  /** Whether remote fetching is allowed now (a session token is stored). */
  remoteAllowed?: () => boolean;
  /** The upload pipeline, absent on a host that cannot upload. */
  uploadItemAssets?: ItemAssetUpload;
  createObjectURL?: (blob: Blob) => string;
  revokeObjectURL?: (url: string) => void;
}

export interface AssetLayer {
  readAsset(itemId: string, assetId: string): Promise<Blob | null>;
  resolvePreviewUrl(itemId: string, assetId: string): Promise<string | null>;
  releasePreviewUrls(itemId: string): void;
  adoptAsset(itemId: string, assetId: string, source: AdoptSource): Promise<void>;
  releaseCapture(captureId: string): Promise<void>;
  uploadItemAssets(itemId: string, assets: readonly AssetRef[], signal?: AbortSignal): Promise<{ missingLocally: string[] }>;
  deleteItemAssets(itemId: string): Promise<void>;
  /** The asset-existence check handed to the host. */
  assetCheck: AssetCheck;
}

function isUnauthorized(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { status?: unknown }).status === 401;
}

export function createAssetLayer(options: AssetLayerOptions): AssetLayer {
  const { localAssets } = options;
  const createUrl = options.createObjectURL ?? ((blob: Blob) => URL.createObjectURL(blob));
  const revokeUrl = options.revokeObjectURL ?? ((url: string) => URL.revokeObjectURL(url));
  const previews = new Map<string, Map<string, string>>();

  async function fetchRemote(itemId: string, assetId: string): Promise<Blob | null> {
    const download = options.download!;
    try {
      return await download(itemId, assetId);
    } catch (first) {
      if (isUnauthorized(first)) return null;
      try {
        return await download(itemId, assetId);
      } catch (second) {
        if (isUnauthorized(second)) return null;
        throw second;
      }
    }
  }

  const layer: AssetLayer = {
    async readAsset(itemId, assetId) {
      const local = await localAssets.get(itemId, assetId);
      if (local) return local;
      if (!options.download || !(options.remoteAllowed?.() ?? false)) return null;
      const blob = await fetchRemote(itemId, assetId);
      if (!blob) return null;
      try {
        await localAssets.put(itemId, assetId, blob);
      } catch (error) {
        console.warn("Clipboard asset could not be kept on this device:", error);
      }
      return blob;
    },
    async resolvePreviewUrl(itemId, assetId) {
      const cached = previews.get(itemId)?.get(assetId);
      if (cached) return cached;
      const blob = await layer.readAsset(itemId, assetId);
      if (!blob) return null;
      // Another call may have made one meanwhile.
      const again = previews.get(itemId)?.get(assetId);
      if (again) return again;
      const url = createUrl(blob);
      let urls = previews.get(itemId);
      if (!urls) previews.set(itemId, (urls = new Map()));
      urls.set(assetId, url);
      return url;
    },
    releasePreviewUrls(itemId) {
      for (const url of previews.get(itemId)?.values() ?? []) revokeUrl(url);
      previews.delete(itemId);
    },
    adoptAsset: (itemId, assetId, source) => localAssets.adopt(itemId, assetId, source),
    releaseCapture: (captureId) => localAssets.releaseCapture(captureId),
    async uploadItemAssets(itemId, assets, signal) {
      const upload = options.uploadItemAssets;
      if (!upload) throw new Error("Asset uploads are not available on this host");
      const ready: Array<{ asset: AssetRef; source: UploadSource }> = [];
      const missingLocally: string[] = [];
      for (const asset of assets) {
        const source = await localAssets.uploadSource(itemId, asset.id);
        if (source) ready.push({ asset, source });
        else missingLocally.push(asset.id);
      }
      if (ready.length > 0) await upload(itemId, ready, signal);
      return { missingLocally };
    },
    deleteItemAssets: (itemId) => localAssets.deleteItem(itemId),
    assetCheck: async (itemId, assetId) => (await layer.readAsset(itemId, assetId)) !== null,
  };
  return layer;
}
