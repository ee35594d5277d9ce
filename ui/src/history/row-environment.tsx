// The environment every row of the history list shares, assembled from the
// running application: the host and its clipboard actions with the panel's
// toasts, the frame's rollout flags, the account and the AI consent (whose
// dialog the rows open), the collections, the list's own operations,
// scrolling a row into view, and the asset layer's URLs for the previews.
// AI actions have no service here yet: the rows get the stand-in that
// refuses them.
import { useMemo, type ReactNode } from "react";
import { useAccount, useAiConsent } from "../account/account-context";
import type { Application } from "../app/application";
import { panelItemActions } from "../items/capture/actions";
import { PreviewAssetsContext } from "./render/preview-assets";
import { panelToasts } from "../items/capture/toasts";
import type { ItemList } from "../items/item-list";
import { missingAiActions, RowEnvironmentProvider, trackerOf } from "./row";
import type { CollectionList } from "../items/view-state";
import { setDialogOpen } from "../app/dialog-flags";
import { useFrameFlags } from "../app/feature-flags";

const openConsentDialog = () => setDialogOpen("aiConsent", true);

export interface HistoryRowsProps {
  application: Pick<Application, "host" | "assets">;
  list: Pick<ItemList, "editItem" | "deleteItem" | "refetchItems" | "patchLoadedItem">;
  collections: Pick<CollectionList, "supported" | "collections" | "move">;
  scrollRowIntoView(index: number): void;
  children: ReactNode;
}

export function HistoryRowEnvironment({ application, list, collections, scrollRowIntoView, children }: HistoryRowsProps) {
  const { host, assets } = application;
  const { signedIn } = useAccount();
  const { granted } = useAiConsent();
  const flags = useFrameFlags();
  const clipboard = host.clipboard;
  const actions = useMemo(() => {
    if (!clipboard) throw new Error("The host has no clipboard port");
    return panelItemActions(clipboard, assets);
  }, [clipboard, assets]);
  const track = useMemo(() => trackerOf(host), [host]);
  const { editItem, deleteItem, refetchItems, patchLoadedItem } = list;
  return (
    <RowEnvironmentProvider
      value={{
        host,
        actions,
        toasts: panelToasts,
        flags,
        signedIn,
        aiConsent: { granted, open: openConsentDialog },
        ai: missingAiActions,
        collections: { supported: collections.supported, list: collections.collections, move: collections.move },
        list: { editItem, deleteItem, refetchItems, patchLoadedItem },
        ...(track ? { track } : {}),
        scrollRowIntoView,
      }}
    >
      <PreviewAssetsContext.Provider value={assets}>{children}</PreviewAssetsContext.Provider>
    </RowEnvironmentProvider>
  );
}
