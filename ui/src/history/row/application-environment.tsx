// The environment every row of the history list shares, assembled from the
// running application: the host and its clipboard actions with the panel's
// toasts, the frame's rollout flags, the account and the AI consent (whose
// dialog the rows open), the collections, the list's own operations,
// scrolling a row into view, the asset layer's URLs for the previews, and
// the link previews (asked through the maker's service only while signed in
// with AI consent, since the item's text leaves the device).
// The rows' AI actions go to the panel's runner; without one (no AI service)
// they are refused.
import { useMemo, useRef, type ReactNode } from "react";
import { useAccount, useAiConsent } from "../../account/account-context";
import type { Application } from "../../app/application";
import { panelItemActions } from "../../items/replay/actions";
import { PreviewAssetsContext } from "../render/preview-assets";
import { LinkPreview, LinkPreviewsContext } from "../render/link-preview";
import { LinkPreviewContext } from "../render/text-views";
import { createLinkPreviews } from "../../items/enrichment/link-preview";
import { panelToasts } from "../../items/capture/toasts";
import type { ItemList } from "../../items/item-list";
import type { DeleteRequest } from "../../items/client";
import type { TaggedItem } from "../../items/store";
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
  // The list and the collections hand out new functions with every render
  // (each page the list loads is one); the rows reach the latest through
  // functions of their own, so that the environment, and with it every row,
  // changes only when something the rows show does.
  const latest = useRef({ list, collections });
  latest.current = { list, collections };
  const operations = useMemo(
    () => ({
      list: {
        editItem: (edit: { itemId: string; text: string }) => latest.current.list.editItem(edit),
        deleteItem: (request: DeleteRequest) => latest.current.list.deleteItem(request),
        refetchItems: () => latest.current.list.refetchItems(),
        patchLoadedItem: (id: string, change: (item: TaggedItem) => TaggedItem) => latest.current.list.patchLoadedItem(id, change),
      },
      move: (itemId: string, collectionId: string) => latest.current.collections.move(itemId, collectionId),
    }),
    [],
  );
  const { supported, collections: shownCollections } = collections;
  const value = useMemo(
    () => ({
      host,
      actions,
      toasts: panelToasts,
      flags,
      signedIn,
      aiConsent: { granted, open: openConsentDialog },
      ai,
      collections: { supported, list: shownCollections, move: operations.move },
      list: operations.list,
      ...(track ? { track } : {}),
      scrollRowIntoView,
    }),
    [host, actions, flags, signedIn, granted, ai, supported, shownCollections, operations, track, scrollRowIntoView],
  );
  return (
    <RowEnvironmentProvider value={value}>
      <PreviewAssetsContext.Provider value={assets}>
        <LinkPreviewsContext.Provider value={previews}>
          <LinkPreviewContext.Provider value={LinkPreview}>{children}</LinkPreviewContext.Provider>
        </LinkPreviewsContext.Provider>
      </PreviewAssetsContext.Provider>
    </RowEnvironmentProvider>
  );
}
