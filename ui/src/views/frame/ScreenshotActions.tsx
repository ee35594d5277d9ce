// The screenshot actions mounted with the history: the overlay finds them in
// the hand-over while they are mounted, writing to the history's item list
// with the panel's toasts.
import { nanoid } from "nanoid";
import { useEffect, useRef } from "react";
import type { TessaronHost } from "../../host/contract";
import { useItemList } from "../../items/item-list";
import type { Toasts } from "../../items/capture/messages";
import {
  createScreenshotActions,
  sharedScreenshotHandOver,
  type ScreenshotAi,
  type ScreenshotConsent,
  type ScreenshotHandOverStore,
  type ScreenshotSync,
} from "../../items/capture/screenshot";
import { panelToasts } from "../../items/capture/toasts";

export interface ScreenshotActionsProps {
  host: TessaronHost;
  handOver?: ScreenshotHandOverStore;
  /** Clears the capture the overlay shows. */
  clearCapture: () => void;
  toasts?: Toasts;
  newId?: () => string;
  ai?: ScreenshotAi;
  sync?: ScreenshotSync;
  consent?: ScreenshotConsent;
}

export function ScreenshotActions({
  host,
  handOver = sharedScreenshotHandOver(),
  clearCapture,
  toasts = panelToasts,
  newId = nanoid,
  ai,
  sync,
  consent,
}: ScreenshotActionsProps) {
  const list = useItemList();
  // The actions stay for the component's lifetime; the list they write to is always the latest.
  const latest = useRef(list);
  latest.current = list;
  const latestClear = useRef(clearCapture);
  latestClear.current = clearCapture;
  useEffect(() => {
    const { localAssets } = host;
    if (!localAssets) return undefined;
    const run = createScreenshotActions({
      ...(host.screenshot ? { screenshot: host.screenshot } : {}),
      assets: localAssets,
      items: {
        createItem: (item) => latest.current.createItem(item),
        refetchItems: () => latest.current.refetchItems(),
      },
      handOver,
      clearCapture: () => latestClear.current(),
      toasts,
      newId,
      ...(ai ? { ai } : {}),
      ...(sync ? { sync } : {}),
      ...(consent ? { consent } : {}),
    });
    handOver.setState({ run });
    return () => {
      if (handOver.getState().run === run) handOver.setState({ run: null });
    };
  }, [host, handOver, toasts, newId, ai, sync, consent]);
  return null;
}
