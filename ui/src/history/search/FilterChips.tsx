// The chips bar under the search bar: the active filters as removable chips
// in a list at most 86 px high that scrolls (focusable while it does, with a
// fade while more lies below), "Clear" for all of them, and how many chips
// the fold hides, measured again when the list or a chip changes size and
// on every change of the chips.
import { useLayoutEffect, useRef, useState } from "react";
import { hiddenChipCount, type FilterChip } from "./chips";
import type { SearchBarController } from "./controller";
import { Glyph, type GlyphName } from "./glyphs";
import { ui } from "./messages";
import "./search.css";

const CHIP_GLYPH: Record<FilterChip["kind"], GlyphName> = {
  collections: "collection",
  range: "calendar",
  tag: "tag",
  source: "app",
  type: "type",
};

function ChipIcon({ chip }: { chip: FilterChip }) {
  if (chip.kind === "source" && chip.iconPng) return <img className="filter-chip-icon" src={chip.iconPng} alt="" width={14} height={14} />;
  return (
    <span className={`filter-chip-icon${chip.kind === "range" ? " filter-tint-amber" : ""}`}>
      <Glyph name={CHIP_GLYPH[chip.kind]} />
    </span>
  );
}

interface Fold {
  hidden: number;
  scrolls: boolean;
  more: boolean;
}

export function FilterChips({ controller }: { controller: SearchBarController }) {
  const { chips, filterState } = controller;
  const list = useRef<HTMLUListElement>(null);
  const [fold, setFold] = useState<Fold>({ hidden: 0, scrolls: false, more: false });

  useLayoutEffect(() => {
    const node = list.current;
    if (!node) return;
    const measure = () => {
      // The list is positioned, so each chip's offset is measured from its top.
      const tops = [...node.children].map((child) => (child as HTMLElement).offsetTop);
      const next: Fold = {
        hidden: hiddenChipCount(tops, node.clientHeight),
        scrolls: node.scrollHeight > node.clientHeight,
        more: node.scrollTop + node.clientHeight < node.scrollHeight - 1,
      };
      setFold((was) => (was.hidden === next.hidden && was.scrolls === next.scrolls && was.more === next.more ? was : next));
    };
    measure();
    // The chips too: a chip that grows or shrinks (its face loaded late, a
    // longer label) moves the others across the fold while the list, at its
    // full height, keeps its size.
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resize?.observe(node);
    for (const chip of node.children) resize?.observe(chip);
    node.addEventListener("scroll", measure, { passive: true });
    return () => {
      resize?.disconnect();
      node.removeEventListener("scroll", measure);
    };
  }, [chips]);

  if (chips.length === 0) return null;
  return (
    <div className="filter-chips" role="group" aria-label={ui("filters.barLabel")}>
      <ul
        ref={list}
        className="filter-chip-list"
        aria-label={ui("filters.chipListLabel")}
        tabIndex={fold.scrolls ? 0 : undefined}
        data-more={fold.more ? "" : undefined}
      >
        {chips.map((chip) => (
          <li key={chip.key} className="filter-chip" data-kind={chip.kind}>
            <ChipIcon chip={chip} />
            <span className="filter-chip-label" title={chip.label}>
              {chip.label}
            </span>
            <button
              type="button"
              className="filter-chip-remove"
              aria-label={ui("filters.removeFilter", { filter: chip.label })}
              onClick={() => filterState.remove({ dimension: chip.dimension, value: chip.value })}
            >
              <Glyph name="close" />
            </button>
          </li>
        ))}
      </ul>
      <div className="filter-chips-side">
        <button type="button" className="filter-clear" aria-label={ui("filters.clearAll")} onClick={controller.clearAll}>
          {ui("filters.clear")}
        </button>
        {fold.hidden > 0 && (
          <span className="filter-hidden-count" aria-label={ui("filters.hiddenCount", { count: fold.hidden })}>
            {ui("filters.hiddenCountShort", { count: fold.hidden })}
          </span>
        )}
      </div>
    </div>
  );
}
