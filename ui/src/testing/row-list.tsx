// Rows of the item list for tests and the browser harness: every item of the
// data layer's list drawn as a row, inside a feed, with the environment
// built from a host, the list's and the collections' own operations, and
// seams a test may replace.
import { useMemo, useState } from "react";
import type { TessaronHost } from "../host/contract";
import { flagValues, type FeatureFlags } from "../service/telemetry/flags";
import { createItemActions } from "../items/replay/actions";
import type { Toasts } from "../items/capture/messages";
import { useItemList } from "../items/item-list";
import { useCollectionList } from "../items/view-state";
import { missingAiActions, RowEnvironmentProvider, trackerOf, type AiActionsSeam } from "../history/row/environment";
import { ItemRow } from "../history/row/ItemRow";
import { RowTags } from "../history/tags/RowTags";

export interface TestRowListProps {
  host: TessaronHost;
  toasts: Toasts;
  readAsset?: (itemId: string, assetId: string) => Promise<Blob | null>;
  /** The rollout flags; their defaults unless given (the frame reads the host's). */
  flags?: FeatureFlags;
  signedIn?: boolean;
  aiConsent?: { granted: boolean; open(): void };
  ai?: AiActionsSeam;
  multiSelect?: boolean;
  /** Draws only this many rows (the rest stand for rows the list has not rendered yet). */
  renderCount?: number;
  scrollRowIntoView?: (index: number) => void;
  log?: Pick<Console, "error">;
  /** Draws the rows' tags as the history list does (chips, removal, the add button). */
  withTags?: boolean;
}

const defaultFlags = flagValues();

export function TestRowList(props: TestRowListProps) {
  const { host, toasts } = props;
  const list = useItemList();
  const collections = useCollectionList();
  const [checked, setChecked] = useState<string[]>([]);
  const clipboard = host.clipboard;
  const actions = useMemo(
    () => (clipboard ? createItemActions({ clipboard, toasts, readAsset: props.readAsset ?? (async () => new Blob([])) }) : null),
    [clipboard, toasts, props.readAsset],
  );
  if (!actions) throw new Error("The host has no clipboard port");
  const track = trackerOf(host);
  return (
    <RowEnvironmentProvider
      value={{
        host,
        actions,
        toasts,
        flags: props.flags ?? defaultFlags,
        signedIn: props.signedIn ?? false,
        aiConsent: props.aiConsent ?? { granted: false, open: () => undefined },
        ai: props.ai ?? missingAiActions,
        collections: { supported: collections.supported, list: collections.collections, move: collections.move },
        list: { editItem: list.editItem, deleteItem: list.deleteItem, refetchItems: list.refetchItems, patchLoadedItem: list.patchLoadedItem },
        ...(track ? { track } : {}),
        ...(props.scrollRowIntoView ? { scrollRowIntoView: props.scrollRowIntoView } : {}),
        ...(props.log ? { log: props.log } : {}),
      }}
    >
      <div role="feed" aria-label="Item history">
        {list.items.map((item, index) =>
          index >= (props.renderCount ?? Infinity) ? null : (
            <ItemRow
              key={item.id}
              item={item}
              index={index}
              multiSelect={props.multiSelect ?? false}
              checked={checked.includes(item.id)}
              onCheckedChange={(on) => setChecked((ids) => (on ? [...ids, item.id] : ids.filter((id) => id !== item.id)))}
              {...(props.withTags ? { renderTags: (row, { editable }) => <RowTags item={row} editable={editable} /> } : {})}
            />
          ),
        )}
      </div>
    </RowEnvironmentProvider>
  );
}
