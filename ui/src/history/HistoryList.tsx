// The virtualised item list: a feed named "Item history", busy while more
// items load, rendering 400 px ahead, keyed by item id and asking for the
// next page when its end comes into view. The pending screenshot rows head
// it; three bars close it while more load. Each item is one history row in
// a cell that carries its id and the left inset of the derivation links;
// the links themselves are drawn in an overlay inside the scroll area, and a
// derived row's provenance opens its source in the source view.
// Before its first measurement it renders at most one row.
//
// The keyboard moves between rows and always lands on one, which is then
// focused and in view: ArrowDown and ArrowUp (like the rows' own PageDown
// and PageUp) to the next and previous row, Home to the first, End to the
// last one loaded. A key pressed while no element has focus (the focused
// row was scrolled away) starts from the first row in view. The scroll area
// itself is no tab stop: the rows are.
import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { Virtuoso, type ContextProp, type ScrollerProps, type StateSnapshot, type VirtuosoHandle } from "react-virtuoso";
import { useTranslator } from "../shared/catalogue";
import type { PendingScreenshot } from "../items/capture/screenshot";
import { ItemRow } from "./row";
import { TypeIcon } from "./row/icons";
import { rowText } from "./row/messages";
import type { RowItem } from "./row/display";
import { isFieldTarget } from "./row/drag";
import { focusRow, hasModifier } from "./row/focus";
import { historyPageMessages } from "./messages";
import { PlaceholderBars } from "./Placeholders";
import { RowTags } from "./tags/RowTags";
import { useAiStatus } from "./ai";
import { linkInput } from "./derivation/kinds";
import { layoutLinks, LinkOverlay, Provenance, pushSource, rowInset, type LinkLayout } from "./derivation";

/** How far beyond the viewport rows are rendered. */
export const RENDER_AHEAD_PX = 400;

interface ListContext {
  label: string;
  busy: boolean;
  loadingMore: boolean;
  pending: readonly PendingScreenshot[];
  links: LinkLayout;
  onKeyDown(event: KeyboardEvent<HTMLElement>): void;
}

/** Where each key moves from the row at `at`, in a list whose last loaded row is `last`. */
const MOVES: Record<string, (at: number, last: number) => number> = {
  ArrowDown: (at) => at + 1,
  ArrowUp: (at) => at - 1,
  Home: () => 0,
  End: (_at, last) => last,
};

/** The keys that, pressed while no row has focus, land on the first row in view (Home and End on their ends). */
const RESUMING = new Set([...Object.keys(MOVES), "PageDown", "PageUp"]);

/**
 * The row a key lands on: from the focused row by its move; with no row
 * focused, Home and End go to their ends and the others to the first row
 * in view. None for other keys.
 */
function destination(key: string, focused: number | null, inView: () => number | null, last: number): number | null {
  const move = MOVES[key];
  if (focused !== null) return move ? move(focused, last) : null;
  if (!RESUMING.has(key)) return null;
  if (key === "Home" || key === "End") return move!(0, last);
  return inView();
}

/** The index of the first row whose top lies in view in `scroller`, else of the first row it shows at all. */
function firstRowInView(scroller: HTMLElement): number | null {
  const box = scroller.getBoundingClientRect();
  let shown: number | null = null;
  for (const row of scroller.querySelectorAll<HTMLElement>("[data-row-index]")) {
    const rect = row.getBoundingClientRect();
    if (rect.bottom <= box.top || rect.top >= box.bottom) continue;
    const index = Number(row.dataset.rowIndex);
    if (rect.top >= box.top) return index;
    shown ??= index;
  }
  return shown;
}

const PENDING_TEXT = {
  save: "screenshot.pendingSave",
  extract: "screenshot.pendingExtract",
  describe: "screenshot.pendingDescribe",
} as const;

function PendingScreenshotRow({ action }: { action: PendingScreenshot["action"] }) {
  const t = useTranslator(historyPageMessages);
  const text = t(PENDING_TEXT[action]);
  return (
    <article className="item-row history-pending" aria-busy="true" aria-label={text}>
      <header className="row-header">
        <span className="row-badge" role="img" aria-label={rowText("clipboardItem.type", { type: rowText("clipboardItem.types.image") })}>
          <TypeIcon type="image" />
        </span>
      </header>
      <div className="row-meta">{text}</div>
      <PlaceholderBars count={3} height={16} />
    </article>
  );
}

// The scroll area holds the derivation links' overlay beside the rows, so
// that the lines scroll with them.
const Scroller = forwardRef<HTMLDivElement, ScrollerProps & ContextProp<ListContext>>(function Scroller({ context, children, ...props }, ref) {
  return (
    <div {...props} ref={ref} role="feed" aria-label={context.label} aria-busy={context.busy} tabIndex={-1} onKeyDown={context.onKeyDown}>
      {children}
      {(context.links.links.length > 0 || context.links.stubs.length > 0) && <LinkOverlay layout={context.links} />}
    </div>
  );
});

// The head of the list holds the pending screenshot rows and the room
// above the first row for its ticked outline. That room is the head's, not
// the first cell's: a first cell taller than the others would set the height
// the list expects of every row it has not drawn yet, and each row drawn in
// a scroll would then change the list's height.
function Header({ context }: ContextProp<ListContext>) {
  return (
    <div className="history-list-head">
      {context.pending.length > 0 && (
        <div className="history-pending-rows">
          {context.pending.map((row) => (
            <PendingScreenshotRow key={row.id} action={row.action} />
          ))}
        </div>
      )}
    </div>
  );
}

function Footer({ context }: ContextProp<ListContext>) {
  if (!context.loadingMore) return null;
  return (
    <div className="history-list-footer">
      <PlaceholderBars count={3} height={32} width="90%" />
    </div>
  );
}

const COMPONENTS = { Scroller, Header, Footer };

export interface HistoryListHandle {
  /** Brings the row at `index` to the centre, smoothly or at once. */
  centre(index: number, smooth: boolean): void;
  /** Starts the list at its newest item. */
  toTop(): void;
  /** Scrolls the row at `index` to the top of the list, smoothly or at once. */
  bringToTop(index: number, smooth: boolean): void;
}

export interface HistoryListProps {
  items: readonly RowItem[];
  pending: readonly PendingScreenshot[];
  /** The list's size once all pages are loaded, else -1. */
  setSize: number;
  loadingMore: boolean;
  multiSelect: boolean;
  isChecked(id: string): boolean;
  onCheckedChange(id: string, checked: boolean): void;
  onEndReached(): void;
  /** Whether more pages remain to load (a derived row's source may still come). */
  hasMore?: boolean;
  /** Where the list starts: a position it was left at before. */
  restoreFrom?: StateSnapshot;
  /** Takes the list's position whenever a scroll comes to rest, and as the list goes. */
  onPosition?: (snapshot: StateSnapshot) => void;
}

const cellStyle = (inset: number): CSSProperties => ({ paddingLeft: inset });

const renderTags = (item: RowItem, { editable }: { editable: boolean }) => <RowTags item={item} editable={editable} />;

interface HistoryCellProps {
  item: RowItem;
  index: number;
  setSize: number;
  multiSelect: boolean;
  checked: boolean;
  inset: number;
  onCheckedChange(id: string, checked: boolean): void;
  onPicked(index: number): void;
}

// The list renders its cells again whenever its range moves; a cell whose
// row has not changed keeps what it drew, so a scroll draws each row once.
const HistoryCell = memo(function HistoryCell({ item, index, setSize, multiSelect, checked, inset, onCheckedChange, onPicked }: HistoryCellProps) {
  const id = item.id;
  const onChecked = useCallback((value: boolean) => onCheckedChange(id, value), [onCheckedChange, id]);
  const aiStatus = useAiStatus(id);
  const provenance = item.derivationKind ? <Provenance item={item} onOpenSource={(source) => pushSource(source, id)} /> : undefined;
  return (
    <div className="history-cell" data-item-id={id} style={cellStyle(inset)}>
      <ItemRow
        item={item}
        index={index}
        setSize={setSize}
        multiSelect={multiSelect}
        checked={checked}
        onCheckedChange={onChecked}
        onPicked={onPicked}
        renderTags={renderTags}
        aiStatus={aiStatus}
        provenance={provenance}
      />
    </div>
  );
});

export const HistoryList = forwardRef<HistoryListHandle, HistoryListProps>(function HistoryList(props, ref) {
  const t = useTranslator(historyPageMessages);
  const virtuoso = useRef<VirtuosoHandle>(null);
  const scroller = useRef<HTMLElement | null>(null);
  const centre = (index: number, smooth: boolean) =>
    virtuoso.current?.scrollToIndex({ index, align: "center", ...(smooth ? { behavior: "smooth" as const } : {}) });
  useImperativeHandle(ref, () => ({
    centre,
    toTop: () => virtuoso.current?.scrollTo({ top: 0 }),
    bringToTop: (index, smooth) =>
      virtuoso.current?.scrollToIndex({ index, align: "start", ...(smooth ? { behavior: "smooth" as const } : {}) }),
  }));
  // The cells' callbacks stay the same functions and reach the latest props.
  const latest = useRef(props);
  latest.current = props;
  const onCheckedChange = useCallback((id: string, checked: boolean) => latest.current.onCheckedChange(id, checked), []);
  const onPicked = useCallback((index: number) => centre(index, true), []);
  // The position the list starts from is read once, at its start.
  const [restoreFrom] = useState(props.restoreFrom);
  const keepPosition = useCallback(() => {
    const keep = latest.current.onPosition;
    if (keep) virtuoso.current?.getState(keep);
  }, []);
  const onScrolling = useCallback((scrolling: boolean) => {
    if (!scrolling) keepPosition();
  }, [keepPosition]);
  useEffect(() => keepPosition, [keepPosition]);

  const onKey = useCallback((event: globalThis.KeyboardEvent, focused: number | null) => {
    const list = scroller.current;
    const last = latest.current.items.length - 1;
    if (!list || last < 0 || event.defaultPrevented || hasModifier(event)) return;
    const index = destination(event.key, focused, () => firstRowInView(list), last);
    if (index === null) return;
    event.preventDefault();
    focusRow(list, Math.min(Math.max(index, 0), last), { scrollRowIntoView: (at) => centre(at, false) });
  }, []);
  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      // Keys of a row's menu, drawn in a layer of its own, stay the menu's.
      if (!(event.target instanceof Element) || !event.currentTarget.contains(event.target) || isFieldTarget(event.target)) return;
      const row = event.target.closest<HTMLElement>("[data-row-index]");
      onKey(event.nativeEvent, row ? Number(row.dataset.rowIndex) : null);
    },
    [onKey],
  );
  // A key pressed while nothing has focus (the focused row was scrolled
  // away and taken out) goes on from the first row in view.
  useEffect(() => {
    const onDocumentKey = (event: globalThis.KeyboardEvent) => {
      const active = document.activeElement;
      if (active === null || active === document.body) onKey(event, null);
    };
    document.addEventListener("keydown", onDocumentKey);
    return () => document.removeEventListener("keydown", onDocumentKey);
  }, [onKey]);

  const { items, multiSelect } = props;
  const hasMore = props.hasMore ?? false;
  const links = useMemo(() => layoutLinks(items.map(linkInput), hasMore), [items, hasMore]);
  const context: ListContext = {
    label: t("screen.label"),
    busy: props.loadingMore,
    loadingMore: props.loadingMore,
    pending: props.pending,
    links,
    onKeyDown,
  };
  return (
    <Virtuoso
      ref={virtuoso}
      scrollerRef={(element) => (scroller.current = element instanceof HTMLElement ? element : null)}
      className="history-list"
      data={items}
      context={context}
      components={COMPONENTS}
      increaseViewportBy={RENDER_AHEAD_PX}
      {...(restoreFrom ? { restoreStateFrom: restoreFrom } : { initialItemCount: Math.min(1, items.length) })}
      isScrolling={onScrolling}
      computeItemKey={(_index, item) => item.id}
      endReached={props.onEndReached}
      itemContent={(index, item) => (
        <HistoryCell
          item={item}
          index={index}
          setSize={props.setSize}
          multiSelect={multiSelect}
          checked={props.isChecked(item.id)}
          inset={rowInset(links.laneCounts.get(item.id) ?? 0)}
          onCheckedChange={onCheckedChange}
          onPicked={onPicked}
        />
      )}
    />
  );
});
