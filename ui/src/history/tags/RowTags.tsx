// A row's tags in its footer: placeholder bars while the item has no id yet
// or its tags are being saved; otherwise one chip per tag, shortest first,
// each a toggle of that tag's filter, with a remove button unless the row is
// read-only (the row's header carries the button that adds a tag).
import { X } from "lucide";
import { useStore } from "zustand";
import { useViewState } from "../../app/dialog-flags";
import { useItemsRuntime } from "../../items/runtime";
import { canonicalFilter } from "../../items/filter";
import { tagOperations, withoutFilterPart } from "../../items/view-state";
import { Icon } from "../../shared/icons";
import { PlaceholderBars } from "../Placeholders";
import type { RowItem } from "../row/display";
import { useRowEnvironment } from "../row/environment";
import { tagText } from "./messages";
import { orderedTags } from "./order";
import "./tags.css";

const NO_TAGS: readonly string[] = [];

const namesOf = (item: RowItem) => item.itemsToTags?.map((tag) => tag.tagName) ?? item.tags;

/** Whether the row shows placeholders instead of its tags. */
export function tagsPending(itemId: string | null | undefined, saving: readonly string[]): boolean {
  return !itemId || itemId === "-1" || saving.includes(itemId);
}

export function RowTags({ item, editable }: { item: RowItem; editable: boolean }) {
  const runtime = useItemsRuntime();
  const env = useRowEnvironment();
  const pending = useViewState((state) => tagsPending(item.id, state.taggingItemIds));
  const filtered = useStore(runtime.state, (state) => state.filter.tags ?? NO_TAGS);
  if (pending)
    return (
      <div className="row-tags-pending">
        <PlaceholderBars count={2} height={10} />
      </div>
    );
  const names = orderedTags(namesOf(item));
  if (names.length === 0) return null;

  const toggle = (tag: string) =>
    runtime.state.setState((state) => ({
      filter: filtered.includes(tag)
        ? withoutFilterPart(state.filter, "tags", tag)
        : canonicalFilter({ ...state.filter, tags: [...(state.filter.tags ?? []), tag] }),
    }));
  const remove = async (tag: string) => {
    env.list.patchLoadedItem?.(item.id, (loaded) => ({
      ...loaded,
      tags: loaded.tags.filter((t) => t !== tag),
      itemsToTags: loaded.itemsToTags.filter((t) => t.tagName !== tag),
    }));
    try {
      await tagOperations(runtime).deleteTag({ itemId: item.id, tagName: tag });
    } catch (error) {
      (env.log ?? console).error("Could not remove the tag:", error);
    } finally {
      await env.list.refetchItems().catch(() => undefined);
    }
  };

  return (
    <ul className="row-tag-chips">
      {names.map((tag, index) => (
        <li key={`${index}:${tag}`} className="row-tag-chip">
          <button type="button" className="row-tag-toggle" aria-pressed={filtered.includes(tag)} aria-label={tagText("itemTags.filter", { tag })} onClick={() => toggle(tag)}>
            {tag}
          </button>
          {editable && (
            <button type="button" className="row-tag-remove" aria-label={tagText("itemTags.remove", { tag })} onClick={() => void remove(tag)}>
              <Icon glyph={X} size="small" />
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}
