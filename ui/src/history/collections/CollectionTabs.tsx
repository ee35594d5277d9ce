// The collection tabs under the search bar: All while a search covers every
// collection, Inbox, then one tab per collection with its icon, colour, name,
// badge and item count, and at the end the New collection button. Arrow keys,
// Home and End move focus between the tabs (only the selected one is in the
// tab order); a vertical wheel scrolls the strip sideways, and a fade at the
// right tells that more tabs lie hidden there.
import { useDeferredValue, useEffect, useRef, useState, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { differsFromScope, type ItemsFilter } from "../../items/filter";
import { useItemTotals, withCollections } from "../../items/view-state";
import type { Collection } from "../../host/item-records";
import { Glyph, isGlyph, type GlyphName } from "../search/glyphs";
import { history } from "../search/messages";
import { INBOX_ID } from "../search/CollectionsPicker";
import { formatMessage } from "../../shared/catalogue";
import { historyUikitMessages } from "../messages";
import { counts, ct } from "./messages";
import { isSearching, selectedTab } from "./scope";
import "./collections.css";

/** Pixels a wheel's line counts for. */
export const WHEEL_LINE_PX = 16;

/** How far a wheel event scrolls the strip sideways, or null when it is not the strip's to take. */
export function wheelScroll(
  event: Pick<WheelEvent, "deltaX" | "deltaY" | "deltaMode" | "shiftKey" | "ctrlKey">,
  strip: { scrollLeft: number; scrollWidth: number; clientWidth: number },
): number | null {
  if (event.shiftKey || event.ctrlKey || Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return null;
  const unit = event.deltaMode === 1 ? WHEEL_LINE_PX : event.deltaMode === 2 ? strip.clientWidth : 1;
  const max = Math.max(0, strip.scrollWidth - strip.clientWidth);
  return Math.min(max, Math.max(0, strip.scrollLeft + event.deltaY * unit));
}

/** The index focus moves to for a key, or null for another key. */
export function tabKeyTarget(key: string, at: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowRight":
      return (at + 1) % count;
    case "ArrowLeft":
      return (at - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

const num = (n: number) => formatMessage(historyUikitMessages, "itemCount", { count: n, capped: "false" });

/**
 * A tab's count: the total alone, or while the filter narrows the matching
 * items of the tab's collection over the collection's total (the whole
 * history's while searching).
 */
export function TabCount({ collectionId, filter }: { collectionId: string | null; filter: ItemsFilter }) {
  // The counts take a new filter up only after the draw it changed in (the
  // draw of the list's new rows): their reads then wait behind the rows,
  // not the rows behind them. Meanwhile the count shows as counting.
  const counted = useDeferredValue(filter);
  const narrows = differsFromScope(counted);
  const matching = useItemTotals(withCollections(counted, collectionId === null ? [] : [collectionId]), narrows);
  const base = isSearching(counted) || collectionId === null ? {} : { collection: { id: collectionId } };
  const total = useItemTotals(base);
  const parts = narrows ? [matching, total] : [total];
  const counting = <span className="collection-tab-count collection-tab-counting" role="img" aria-label={counts("itemCountLoading")} />;
  if (counted !== filter) return counting;
  if (parts.some((p) => p.status === "unavailable"))
    return (
      <span className="collection-tab-count" title={counts("itemCountUnavailable")} aria-label={counts("itemCountUnavailable")}>
        –
      </span>
    );
  if (parts.some((p) => p.status !== "ready")) return counting;
  if (!narrows) return <span className="collection-tab-count">{num(total.totalCount ?? 0)}</span>;
  const values = { count: matching.totalCount ?? 0, total: total.totalCount ?? 0 };
  const label = counts("itemCountLabel", values);
  return (
    <span className="collection-tab-count" title={label} aria-label={label}>
      {counts("itemCountOfTotal", values)}
    </span>
  );
}

export interface TabEntry {
  id: string;
  name: string;
  glyph: GlyphName;
  color: string;
  badge: string | null;
}

/** The tabs in their order. */
export function tabEntries(filter: ItemsFilter, collections: readonly Collection[], hasEnterpriseSummary: boolean): TabEntry[] {
  const tabs: TabEntry[] = [];
  if (isSearching(filter)) tabs.push({ id: "all", name: ct("collections.all"), glyph: "grid", color: "slate", badge: null });
  tabs.push({ id: INBOX_ID, name: history("collections.default"), glyph: "inbox", color: "blue", badge: null });
  for (const c of collections) {
    const badge =
      c.visibility === "shared" ? ct("collections.sharedBadge") : hasEnterpriseSummary ? ct("collections.privateBadge") : null;
    tabs.push({ id: c.id, name: c.name, glyph: c.icon && isGlyph(c.icon) ? c.icon : "folder", color: c.color ?? "blue", badge });
  }
  return tabs;
}

export interface CollectionTabsProps {
  filter: ItemsFilter;
  collections: readonly Collection[];
  hasEnterpriseSummary: boolean;
  /** Sets the scope to these ids (none for All). */
  setScope(ids: string[]): void;
  onNewCollection(): void;
  newButton: RefObject<HTMLButtonElement>;
  panelOpen?: boolean;
  /** Hidden from sight, keys and assistive technology, keeping its room. */
  hidden?: boolean;
  /** What opens beside the New collection button. */
  children?: ReactNode;
}

export function CollectionTabs(props: CollectionTabsProps) {
  const { filter } = props;
  const strip = useRef<HTMLDivElement>(null);
  const [more, setMore] = useState(false);
  const tabs = tabEntries(filter, props.collections, props.hasEnterpriseSummary);
  const selected = selectedTab(filter);

  useEffect(() => {
    const element = strip.current;
    if (!element) return;
    const measure = () => setMore(element.scrollLeft + element.clientWidth < element.scrollWidth - 1);
    const onWheel = (event: WheelEvent) => {
      const to = wheelScroll(event, element);
      if (to === null) return;
      event.preventDefault();
      element.scrollLeft = to;
      measure();
    };
    measure();
    element.addEventListener("wheel", onWheel, { passive: false });
    element.addEventListener("scroll", measure, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    return () => {
      element.removeEventListener("wheel", onWheel);
      element.removeEventListener("scroll", measure);
      observer?.disconnect();
    };
  }, [tabs.length]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const buttons = [...(strip.current?.querySelectorAll<HTMLButtonElement>('[role="tab"]') ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    const to = tabKeyTarget(event.key, at, buttons.length);
    if (to === null) return;
    event.preventDefault();
    buttons[to]!.focus();
    buttons[to]!.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  };

  return (
    <div className="collection-tabs" data-hidden={props.hidden || undefined}>
      <div className="collection-tabs-strip" data-more={more || undefined}>
        <div ref={strip} role="tablist" aria-label={ct("collections.label")} className="collection-tabs-list" onKeyDown={onKeyDown}>
          {tabs.map((tab) => {
            const isSelected = tab.id === selected;
            return (
              <button
                key={tab.id}
                type="button"
                role="tab"
                className="collection-tab"
                data-collection-id={tab.id}
                aria-selected={isSelected}
                tabIndex={isSelected ? 0 : -1}
                onClick={() => props.setScope(tab.id === "all" ? [] : [tab.id])}
              >
                <span className={`collection-tab-icon filter-swatch-${tab.color}`}>
                  <Glyph name={tab.glyph} />
                </span>
                <span className="collection-tab-name">{tab.name}</span>
                {tab.badge && <span className="collection-tab-badge">{tab.badge}</span>}
                <TabCount collectionId={tab.id === "all" ? null : tab.id} filter={filter} />
              </button>
            );
          })}
        </div>
      </div>
      <button
        ref={props.newButton}
        type="button"
        className="icon-button collection-tabs-new"
        aria-label={ct("collections.new")}
        title={ct("collections.new")}
        aria-haspopup="dialog"
        aria-expanded={props.panelOpen ?? false}
        onClick={props.onNewCollection}
      >
        <Glyph name="plus" />
      </button>
      {props.children}
    </div>
  );
}
