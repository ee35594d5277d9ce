// The dashed connector lines of the history list, drawn in an overlay inside
// the list's scroll area that never catches the pointer. It measures only the
// rows the list has rendered: on a resize of the list or of any row, when
// rows appear or go (once per animation frame), at once when the layout
// changes, and on every frame for 400 ms after a transition in the list
// starts. A new drawing replaces the shown one only when a path or stub
// differs.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { drawLinks, sameDrawing, type LinkDrawing, type RowBox } from "./geometry";
import type { LinkLayout } from "./layout";
import { sourceViewText } from "./messages";

const TRANSITION_MS = 400;
const EMPTY: LinkDrawing = { paths: [], stubs: [] };

/** The rendered rows of the list in `scroller`, by index, in its content's coordinates. */
function measureRows(scroller: HTMLElement, seen: (cell: Element) => void): Map<number, RowBox> {
  const frame = scroller.getBoundingClientRect();
  const rows = new Map<number, RowBox>();
  for (const cell of scroller.querySelectorAll<HTMLElement>(".history-cell")) {
    const card = cell.firstElementChild as HTMLElement | null;
    const index = Number(card?.dataset.rowIndex);
    if (!card || !Number.isInteger(index)) continue;
    seen(cell);
    const rect = card.getBoundingClientRect();
    rows.set(index, { top: rect.top - frame.top + scroller.scrollTop, height: rect.height, x: rect.left - frame.left + scroller.scrollLeft });
  }
  return rows;
}

export function LinkOverlay({ layout }: { layout: LinkLayout }) {
  const svg = useRef<SVGSVGElement>(null);
  const [drawing, setDrawing] = useState<LinkDrawing>(EMPTY);
  const latest = useRef({ layout, drawing });
  latest.current.layout = layout;
  const cells = useRef(new Set<Element>());
  const resize = useRef<ResizeObserver | null>(null);

  const measure = useCallback(() => {
    const scroller = svg.current?.parentElement;
    if (!scroller) return;
    const found = new Set<Element>();
    const rows = measureRows(scroller, (cell) => found.add(cell));
    for (const cell of cells.current) if (!found.has(cell)) resize.current?.unobserve(cell);
    for (const cell of found) if (!cells.current.has(cell)) resize.current?.observe(cell);
    cells.current = found;
    const next = drawLinks(latest.current.layout, rows, scroller.scrollHeight);
    if (sameDrawing(next, latest.current.drawing)) return;
    latest.current.drawing = next;
    setDrawing(next);
  }, []);

  useEffect(() => {
    const scroller = svg.current?.parentElement;
    if (!scroller) return;
    let frame = 0;
    const soon = () => {
      if (frame === 0) frame = requestAnimationFrame(() => ((frame = 0), measure()));
    };
    resize.current = new ResizeObserver(soon);
    resize.current.observe(scroller);
    // Rows come and go as children of the list's item container, and move
    // together when the list sets that container's offset (its style) anew;
    // what changes inside a row reaches the overlay as a resize of its cell.
    const mutations = new MutationObserver(soon);
    const itemList = scroller.querySelector('[data-testid="virtuoso-item-list"]');
    if (itemList) mutations.observe(itemList, { childList: true, attributes: true, attributeFilter: ["style"] });
    else mutations.observe(scroller, { childList: true, subtree: true });
    let until = 0;
    let follow = 0;
    const everyFrame = () => {
      measure();
      follow = performance.now() < until ? requestAnimationFrame(everyFrame) : 0;
    };
    const onTransition = () => {
      until = performance.now() + TRANSITION_MS;
      if (follow === 0) follow = requestAnimationFrame(everyFrame);
    };
    scroller.addEventListener("transitionstart", onTransition);
    return () => {
      resize.current?.disconnect();
      resize.current = null;
      cells.current = new Set();
      mutations.disconnect();
      scroller.removeEventListener("transitionstart", onTransition);
      cancelAnimationFrame(frame);
      cancelAnimationFrame(follow);
    };
  }, [measure]);

  useLayoutEffect(measure, [layout, measure]);

  return (
    <svg ref={svg} className="derivation-links" aria-hidden="true" data-testid="derivation-links">
      {drawing.paths.map((path) => (
        <g key={path.id} data-link={path.id} data-lane={path.lane} data-ends={path.ends.join("-")} style={{ color: path.accent }}>
          <path d={path.d} stroke="currentColor" />
          {path.dots.map((dot) => (
            <circle key={`${dot.x},${dot.y}`} cx={dot.x} cy={dot.y} r={3.5} fill="currentColor" />
          ))}
        </g>
      ))}
      {drawing.stubs.map((stub) => (
        <g key={stub.id} className="derivation-stub" data-stub={stub.id} data-missing-source="" style={{ color: stub.accent }}>
          <title>{sourceViewText("peek.missingSource")}</title>
          <line x1={stub.x} y1={stub.y} x2={stub.x - 10} y2={stub.y} stroke="currentColor" />
          <circle cx={stub.x - 10 - 3.5} cy={stub.y} r={3.5} stroke="currentColor" />
        </g>
      ))}
    </svg>
  );
}
