// Displayable URLs for an item's assets inside previews: a context carrying
// the asset layer's preview URLs, and a hook that resolves a set of assets.
import { createContext, useContext, useEffect, useMemo, useState } from "react";
import type { AssetLayer } from "../../host/asset-layer";

export type PreviewAssets = Pick<AssetLayer, "resolvePreviewUrl" | "releasePreviewUrls">;

export const PreviewAssetsContext = createContext<PreviewAssets | null>(null);

export function usePreviewAssets(): PreviewAssets | null {
  return useContext(PreviewAssetsContext);
}

/** Each asset's URL once resolved: a text, null when it cannot be shown, absent while it resolves. */
export type ResolvedUrls = ReadonlyMap<string, string | null>;

const EMPTY: ResolvedUrls = new Map();

/**
 * Resolves the preview URLs of an item's assets; a failure counts as no URL
 * and is handed to `onError` when given.
 */
export function usePreviewUrls(
  itemId: string,
  assetIds: readonly string[],
  onError?: (assetId: string, error: unknown) => void,
): ResolvedUrls {
  const assets = usePreviewAssets();
  const key = assetIds.join("\n");
  const ids = useMemo(() => (key === "" ? [] : key.split("\n")), [key]);
  const [resolved, setResolved] = useState<{ for: string; urls: ResolvedUrls }>({ for: "", urls: EMPTY });

  useEffect(() => {
    const target = `${itemId}\n${key}`;
    if (ids.length === 0) return;
    let current = true;
    const urls = new Map<string, string | null>();
    const settle = (assetId: string, url: string | null) => {
      if (!current) return;
      urls.set(assetId, url);
      setResolved({ for: target, urls: new Map(urls) });
    };
    for (const assetId of new Set(ids)) {
      if (!assets) {
        settle(assetId, null);
        continue;
      }
      assets.resolvePreviewUrl(itemId, assetId).then(
        (url) => settle(assetId, url),
        (error: unknown) => {
          if (current) onError?.(assetId, error);
          settle(assetId, null);
        },
      );
    }
    return () => {
      current = false;
    };
    // onError is read when a failure arrives; a new function is no new request.
  }, [assets, itemId, ids, key]);

  return resolved.for === `${itemId}\n${key}` ? resolved.urls : EMPTY;
}

/** Releases an item's preview URLs when the preview showing it goes away. */
export function useReleasePreviewUrls(itemId: string) {
  const assets = usePreviewAssets();
  useEffect(() => () => assets?.releasePreviewUrls(itemId), [assets, itemId]);
}
