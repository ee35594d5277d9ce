// Bringing a run's result into view once the list holds it: the result's row
// is scrolled to the top of the list (smoothly unless the user prefers
// reduced motion) and, when focus rested in the source's row or nowhere,
// focused without scrolling. A result the list does not show within 3000 ms
// (a filter hides it, say) is told by one "created" toast whose Open action
// opens it in the source view; there is no earlier toast, so a result never
// gets two.
import { useEffect, useRef } from "react";
import { useStore } from "zustand";
import { kindWord } from "../row/display";
import { FOCUS_RETRY_FRAMES } from "../row/focus";
import { aiText } from "./messages";
import { IDLE_RUNS, type AiRunner, type PendingResult } from "./runner";

/** How long a result may take to appear in the list before the toast tells of it. */
export const RESULT_FALLBACK_MS = 3000;

export interface ResultRevealOptions {
  runner: AiRunner | null;
  items: readonly { id: string }[];
  /** Scrolls the row at `index` to the top of the list. */
  bringToTop(index: number, smooth: boolean): void;
  showCreated(text: string, action: { label: string; onClick(): void }): void;
  openResult(resultId: string): void;
  prefersReducedMotion?: () => boolean;
  requestFrame?: (callback: () => void) => void;
}

const systemPrefersReducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

const cellOf = (id: string) => document.querySelector<HTMLElement>(`[data-item-id="${CSS.escape(id)}"]`);

/** Whether focus rests nowhere or inside the source's row. */
function focusIsFree(sourceItemId: string): boolean {
  const active = document.activeElement;
  if (active === null || active === document.body) return true;
  return cellOf(sourceItemId)?.contains(active) ?? false;
}

/** Focuses the result's row, without scrolling, once it is drawn. */
function focusResult(resultId: string, requestFrame: (callback: () => void) => void) {
  let left = FOCUS_RETRY_FRAMES * 2;
  const attempt = () => {
    const row = cellOf(resultId)?.querySelector<HTMLElement>("[data-row-index]");
    if (row) row.focus({ preventScroll: true });
    else if (--left > 0) requestFrame(attempt);
  };
  attempt();
}

export function useResultReveal(options: ResultRevealOptions): void {
  const { runner, items } = options;
  const result: PendingResult | null = useStore(runner?.store ?? IDLE_RUNS, (state) => state.result);
  const latest = useRef(options);
  latest.current = options;

  // The fallback: told once, only while the result has not appeared.
  useEffect(() => {
    if (!result || !runner) return undefined;
    const timer = setTimeout(() => {
      runner.clearResult(result.resultId);
      const { showCreated, openResult } = latest.current;
      showCreated(aiText("copy.created", { kind: kindWord(result.kind) }), {
        label: aiText("ai.open"),
        onClick: () => openResult(result.resultId),
      });
    }, RESULT_FALLBACK_MS);
    return () => clearTimeout(timer);
  }, [result, runner]);

  useEffect(() => {
    if (!result || !runner) return;
    const index = items.findIndex((item) => item.id === result.resultId);
    if (index < 0) return;
    const { bringToTop, prefersReducedMotion = systemPrefersReducedMotion } = latest.current;
    const requestFrame = latest.current.requestFrame ?? ((callback: () => void) => void requestAnimationFrame(callback));
    const free = focusIsFree(result.sourceItemId);
    runner.clearResult(result.resultId);
    bringToTop(index, !prefersReducedMotion());
    if (free) focusResult(result.resultId, requestFrame);
  }, [items, result, runner]);
}
