// The filter popover: a dialog below the filter button with an arrow,
// 236 px wide (252 px for dates), showing the menu or one picker. It focuses
// what its view asks for on opening and closes on a press outside it and its
// button (a press that does nothing else). Escape clears every filter, as
// "Clear all" does, and gives focus back to the button.
import {
  arrow,
  autoUpdate,
  flip,
  FloatingArrow,
  offset,
  shift,
  useDismiss,
  useFloating,
  useInteractions,
  useRole,
} from "@floating-ui/react";
import { useLayoutEffect, useRef } from "react";
import { endClosingPress } from "../../shared/outside-press";
import { useCollectionList, useFilterOptionsList } from "../../items/view-state";
import { CollectionsPicker } from "./CollectionsPicker";
import type { OptionDimension } from "./chips";
import { optionsScope, type PickerView, type PopoverView, type SearchBarController } from "./controller";
import { DatePicker } from "./DatePicker";
import { Glyph, type GlyphName } from "./glyphs";
import { ui, type UikitKey } from "./messages";
import { OptionPicker } from "./OptionPicker";
import { rangeLabel } from "./range-label";

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The element a view focuses when it opens. */
export function initialFocus(root: HTMLElement, view: PopoverView, lastPicker: PickerView): HTMLElement | null {
  const first = () => root.querySelector<HTMLElement>(FOCUSABLE);
  switch (view) {
    case "tags":
    case "sources":
      return root.querySelector<HTMLElement>("[data-autofocus]") ?? first();
    case "menu":
      return root.querySelector<HTMLElement>(`[data-menu-row="${lastPicker}"]`) ?? first();
    case "types":
      return root.querySelector<HTMLElement>("[data-first-option]:not([disabled])") ?? first();
    case "collections":
    case "date":
      return root.querySelector<HTMLElement>('[aria-pressed="true"]') ?? first();
  }
}

interface MenuRow {
  view: PickerView;
  badge: { tint: string; glyph: GlyphName };
  label: UikitKey;
  count: string;
  active: boolean;
}

const unknown = (value: number | null | undefined) => (typeof value === "number" ? String(value) : "—");

function MenuView({ controller }: { controller: SearchBarController }) {
  const { filter } = controller.filterState;
  const scope = optionsScope(filter);
  // The totals are read only while the menu shows.
  const tags = useFilterOptionsList({ dimension: "tags", ...scope });
  const sources = useFilterOptionsList({ dimension: "sources", ...scope });
  const types = useFilterOptionsList({ dimension: "types", ...scope });
  const collections = useCollectionList();
  const kinds = new Set(controller.chips.map((chip) => chip.kind));
  const rows: MenuRow[] = [
    { view: "tags", badge: { tint: "primary", glyph: "tag" }, label: "filters.menu.tags", count: unknown(tags.totalOptions), active: kinds.has("tag") },
    {
      view: "date",
      badge: { tint: "amber", glyph: "calendar" },
      label: "filters.menu.dateRange",
      count: filter.range ? rangeLabel(filter.range) : ui("filters.menu.any"),
      active: kinds.has("range"),
    },
    { view: "sources", badge: { tint: "amber", glyph: "app" }, label: "filters.menu.sourceApp", count: unknown(sources.totalOptions), active: kinds.has("source") },
    { view: "types", badge: { tint: "violet", glyph: "type" }, label: "filters.menu.type", count: unknown(types.totalOptions), active: kinds.has("type") },
  ];
  if (collections.supported)
    rows.push({
      view: "collections",
      badge: { tint: "green", glyph: "collection" },
      label: "filters.menu.collection",
      count: String(collections.collections.length + 1),
      active: false,
    });
  return (
    <div className="filter-menu">
      <h2 className="filter-picker-title">{ui("filters.menu.title")}</h2>
      {rows.map((row) => (
        <button
          key={row.view}
          type="button"
          className="filter-menu-row"
          data-menu-row={row.view}
          data-active={row.active ? "" : undefined}
          onClick={() => controller.openView(row.view)}
        >
          <span className={`filter-badge filter-badge-${row.badge.tint}`}>
            <Glyph name={row.badge.glyph} />
          </span>
          <span className="filter-menu-label">{ui(row.label)}</span>
          <span className="filter-menu-count">{row.count}</span>
          <Glyph name="chevron" />
        </button>
      ))}
    </div>
  );
}

const OPTION_VIEWS: readonly string[] = ["tags", "sources", "types"];

export function FilterPopover({ controller }: { controller: SearchBarController }) {
  const { view } = controller;
  const arrowRef = useRef<SVGSVGElement>(null);
  const { refs, floatingStyles, context } = useFloating({
    open: view !== null,
    onOpenChange: (open, event, reason) => {
      if (open) return;
      endClosingPress(event, reason);
      if (reason !== "escape-key") return controller.closePopover();
      controller.clearAll();
      controller.button.current?.focus();
    },
    elements: { reference: controller.button.current },
    placement: "bottom-start",
    middleware: [offset(8), flip(), shift({ padding: 8 }), arrow({ element: arrowRef })],
    whileElementsMounted: autoUpdate,
  });
  const dismiss = useDismiss(context, { outsidePress: true, escapeKey: true });
  const role = useRole(context, { role: "dialog" });
  const { getFloatingProps } = useInteractions([dismiss, role]);
  const root = useRef<HTMLDivElement | null>(null);

  const lastPicker = controller.lastPicker;
  useLayoutEffect(() => {
    const node = root.current;
    if (view === null || !node) return;
    const target = initialFocus(node, view, lastPicker);
    target?.focus();
    if (view !== "types" || node.querySelector("[data-first-option]")) return;
    // The types arrive after the view opened: the first one takes focus then,
    // unless the user has moved it meanwhile.
    const watch = new MutationObserver(() => {
      const option = node.querySelector<HTMLElement>("[data-first-option]:not([disabled])");
      if (!option) return;
      watch.disconnect();
      if (document.activeElement === target || document.activeElement === document.body) option.focus();
    });
    watch.observe(node, { childList: true, subtree: true });
    return () => watch.disconnect();
    // Once per view opened: later renders keep the user's focus.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view]);

  if (view === null) return null;
  return (
    <div
      ref={(node) => {
        root.current = node;
        refs.setFloating(node);
      }}
      className="filter-popover"
      data-view={view}
      style={{ ...floatingStyles, width: view === "date" ? 252 : 236 }}
      aria-label={view === "menu" ? ui("filters.menu.title") : ui("filters.button")}
      {...getFloatingProps()}
    >
      <FloatingArrow ref={arrowRef} context={context} className="filter-popover-arrow" />
      {view === "menu" && <MenuView controller={controller} />}
      {OPTION_VIEWS.includes(view) && <OptionPicker key={view} dimension={view as OptionDimension} controller={controller} />}
      {view === "collections" && <CollectionsPicker controller={controller} />}
      {view === "date" && <DatePicker controller={controller} />}
    </div>
  );
}
