// The capture road mounted for the interface's lifetime: every capture the
// host announces goes through the road to the history's item list, with the
// settings of the settings store and the panel's toasts.
import { nanoid } from "nanoid";
import { useEffect, useRef } from "react";
import type { AssetLayer } from "../../host/asset-layer";
import type { TessaronHost } from "../../host/contract";
import { useSettingsStore } from "../../settings";
import { useItemList } from "../../items/item-list";
import type { Toasts } from "../../items/capture/messages";
import { captureSettingsOf, createCaptureRoad } from "../../items/capture/road";
import { panelToasts } from "../../items/capture/toasts";

export interface CaptureRoadProps {
  host: TessaronHost;
  assets: Pick<AssetLayer, "adoptAsset" | "releaseCapture" | "deleteItemAssets">;
  toasts?: Toasts;
  newId?: () => string;
}

export function CaptureRoad({ host, assets, toasts = panelToasts, newId = nanoid }: CaptureRoadProps) {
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
    });
    return road.subscribe(captures);
  }, [host, assets, settings, toasts, newId]);
  return null;
}
