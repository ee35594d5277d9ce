// The capture road mounted for the interface's lifetime: every capture the
// host announces goes through the road to the history's item list, with the
// settings of the settings store and the panel's toasts, tagged
// automatically where the frame hands in the tagging.
import { nanoid } from "nanoid";
import { useEffect, useRef } from "react";
import type { AssetLayer } from "../../host/asset-layer";
import type { TessaronHost } from "../../host/contract";
import { useSettingsStore } from "../../settings";
import { useItemList } from "../../items/item-list";
import type { Toasts } from "../../items/capture/messages";
import { captureSettingsOf, createCaptureRoad, type AutoTagging } from "../../items/capture/road";
import { panelToasts } from "../../items/capture/toasts";

export interface CaptureRoadProps {
  host: TessaronHost;
  assets: Pick<AssetLayer, "adoptAsset" | "releaseCapture" | "deleteItemAssets">;
  toasts?: Toasts;
  newId?: () => string;
  /** Automatic tagging after each capture, where it can run. */
  tagging?: AutoTagging;
}

export function CaptureRoad({ host, assets, toasts = panelToasts, newId = nanoid, tagging }: CaptureRoadProps) {
  const list = useItemList();
  // The subscription stays for the road's lifetime; the list it writes to is always the latest.
  const latest = useRef(list);
  latest.current = list;
  const settings = useSettingsStore();
  useEffect(() => {
    const captures = host.clipboard?.captures;
    if (!captures) return undefined;
    const road = createCaptureRoad({
      assets,
      items: {
        addPendingItem: (item) => latest.current.addPendingItem(item),
        removePendingItem: (id) => latest.current.removePendingItem(id),
        createItem: (item) => latest.current.createItem(item),
        refetchItems: () => latest.current.refetchItems(),
      },
      settings: captureSettingsOf(settings),
      toasts,
      newId,
      ...(tagging ? { tagging } : {}),
    });
    return road.subscribe(captures);
  }, [host, assets, settings, toasts, newId, tagging]);
  return null;
}
