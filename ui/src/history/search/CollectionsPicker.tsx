// The collections picker: Inbox and every collection with its icon, colour
// and item count, pressed while in the collection scope; choosing toggles a
// collection in the scope, so several can be chosen at once.
import { useItemTotals, useCollectionList } from "../../items/view-state";
import type { Collection } from "../../host/item-records";
import type { SearchBarController } from "./controller";
import { Glyph, isGlyph } from "./glyphs";
import { history, ui } from "./messages";
import { PickerHeader } from "./parts";

export const INBOX_ID = "default";

/** The scope's collection ids. */
export function scopeIds(filter: SearchBarController["filterState"]["filter"]): string[] {
  if (filter.collections && filter.collections.length > 0) return filter.collections.map((c) => c.id);
  return filter.collection ? [filter.collection.id] : [];
}

/** The scope with `id` taken out when it is in, else added. */
export function toggledScope(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
}

function CollectionCount({ id }: { id: string }) {
  const totals = useItemTotals({ collection: id });
  if (totals.status === "ready") return <span className="filter-option-count">{totals.totalCount}</span>;
  if (totals.status === "unavailable") return <span className="filter-option-count">—</span>;
  return <span className="filter-option-count" />;
}

function CollectionOption({
  id,
  name,
  icon,
  color,
  pressed,
  first,
  onToggle,
}: {
  id: string;
  name: string;
  icon: string;
  color: string;
  pressed: boolean;
  first: boolean;
  onToggle(id: string): void;
}) {
  return (
    <button
      type="button"
      className="filter-option"
      aria-pressed={pressed}
      data-first-option={first ? "" : undefined}
      onClick={() => onToggle(id)}
    >
      <span className={`filter-badge filter-swatch-${color}`}>
        <Glyph name={isGlyph(icon) ? icon : "folder"} />
      </span>
      <span className="filter-option-label">{name}</span>
      <CollectionCount id={id} />
      <span className="filter-option-check">{pressed && <Glyph name="check" />}</span>
    </button>
  );
}

export function CollectionsPicker({ controller }: { controller: SearchBarController }) {
  const list = useCollectionList();
  const { filterState } = controller;
  const ids = scopeIds(filterState.filter);
  const toggle = (id: string) => filterState.setCollections(toggledScope(ids, id));
  return (
    <div className="filter-picker">
      <PickerHeader controller={controller} title={ui("filters.menu.collection")} />
      {list.status === "unavailable" && (
        <p className="filter-status" role="status">
          {ui("filters.picker.unavailable")}
        </p>
      )}
      <div className="filter-options filter-options-plain" role="group" aria-label={ui("filters.menu.collection")}>
        <CollectionOption
          id={INBOX_ID}
          name={history("collections.default")}
          icon="inbox"
          color="blue"
          pressed={ids.includes(INBOX_ID)}
          first
          onToggle={toggle}
        />
        {list.collections.map((c: Collection) => (
          <CollectionOption
            key={c.id}
            id={c.id}
            name={c.name}
            icon={c.icon ?? "folder"}
            color={c.color ?? "violet"}
            pressed={ids.includes(c.id)}
            first={false}
            onToggle={toggle}
          />
        ))}
      </div>
    </div>
  );
}
