// The environment every row of the history list shares, assembled from the
// running application: the host and its clipboard actions with the panel's
// toasts, the frame's rollout flags, the account and the AI consent (whose
// dialog the rows open), the collections, the list's own operations,
// scrolling a row into view, the asset layer's URLs for the previews, and
// the link previews (asked through the maker's service only while signed in
// with AI consent, since the item's text leaves the device).
// The rows' AI actions go to the panel's runner; without one (no AI service)
// they are refused.
import { useMemo, type ReactNode } from "react";
import { useAccount, useAiConsent } from "../../account/account-context";
import type { Application } from "../../app/application";
import { panelItemActions } from "../../items/replay/actions";
import { PreviewAssetsContext } from "../render/preview-assets";
import { LinkPreview, LinkPreviewsContext } from "../render/link-preview";
import { LinkPreviewContext } from "../render/text-views";
import { createLinkPreviews } from "../../items/enrichment/link-preview";
import { panelToasts } from "../../items/capture/toasts";
import type { ItemList } from "../../items/item-list";
import { missingAiActions, RowEnvironmentProvider, trackerOf, type AiActionsSeam } from "./environment";
import type { AiRunner } from "../ai";
import type { CollectionList } from "../../items/view-state";
import { setDialogOpen } from "../../app/dialog-flags";
import { useFrameFlags } from "../../app/feature-flags";

const openConsentDialog = () => setDialogOpen("aiConsent", true);

export interface HistoryRowsProps {
  application: Pick<Application, "host" | "assets" | "service">;
  list: Pick<ItemList, "editItem" | "deleteItem" | "refetchItems" | "patchLoadedItem">;
  collections: Pick<CollectionList, "supported" | "collections" | "move">;
  scrollRowIntoView(index: number): void;
  /** The panel's AI runner; null without an AI service. */
  runner: AiRunner | null;
  children: ReactNode;
}

/** The rows' AI actions as runs of the panel's runner. */
function runnerActions(runner: AiRunner | null): AiActionsSeam {
  if (!runner) return missingAiActions;
  return {
    rephrase: (item) => runner.run("rephrase", item.id),
    extractText: (item) => runner.run("ocr", item.id),
    describeImage: (item) => runner.run("describe", item.id),
    translate: (item, language) => runner.run("translate", item.id, language),
  };
}

export function HistoryRowEnvironment({ application, list, collections, scrollRowIntoView, runner, children }: HistoryRowsProps) {
  const { host, assets, service } = application;
  const { signedIn } = useAccount();
  const { granted } = useAiConsent();
  const flags = useFrameFlags();
  const clipboard = host.clipboard;
  const actions = useMemo(() => {
    if (!clipboard) throw new Error("The host has no clipboard port");
    return panelItemActions(clipboard, assets);
  }, [clipboard, assets]);
  const track = useMemo(() => trackerOf(host), [host]);
  const ai = useMemo(() => runnerActions(runner), [runner]);
  // Asked anew once signing in or the consent allows it.
  const allowed = signedIn && granted;
  const previews = useMemo(() => createLinkPreviews(service, () => allowed), [service, allowed]);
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
        ai,
        collections: { supported: collections.supported, list: collections.collections, move: collections.move },
        list: { editItem, deleteItem, refetchItems, patchLoadedItem },
        ...(track ? { track } : {}),
        scrollRowIntoView,
      }}
    >
      <PreviewAssetsContext.Provider value={assets}>
        <LinkPreviewsContext.Provider value={previews}>
          <LinkPreviewContext.Provider value={LinkPreview}>{children}</LinkPreviewContext.Provider>
        </LinkPreviewsContext.Provider>
      </PreviewAssetsContext.Provider>
    </RowEnvironmentProvider>
  );
}
