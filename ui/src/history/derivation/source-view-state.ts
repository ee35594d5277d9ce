// The source view's stack of item ids (the top one is shown) and the row
// that opened it, to which focus returns when it closes. Open while the
// stack holds an id.
import { create } from "zustand";

export interface SourceViewState {
  stack: readonly string[];
  /** The id of the row that opened the view. */
  returnTo: string | null;
  /** What had focus as the view opened (the dialog puts focus back there as it closes). */
  opener: Element | null;
}

export const useSourceView = create<SourceViewState>(() => ({ stack: [], returnTo: null, opener: null }));

/** Shows `itemId` on top; the first push remembers the row that asked. The same id twice in a row is not pushed again. */
export function pushSource(itemId: string, fromRow?: string | null): void {
  useSourceView.setState((state) => {
    if (state.stack[state.stack.length - 1] === itemId) return {};
    if (state.stack.length > 0) return { stack: [...state.stack, itemId] };
    return { stack: [itemId], returnTo: fromRow ?? null, opener: typeof document === "undefined" ? null : document.activeElement };
  });
}

/** Goes back to the previous source. */
export function popSource(): void {
  useSourceView.setState((state) => (state.stack.length > 1 ? { stack: state.stack.slice(0, -1) } : {}));
}

/** Empties the stack; answers the row to return focus to and what had focus as the view opened. */
export function closeSourceView(): Pick<SourceViewState, "returnTo" | "opener"> {
  const { returnTo, opener } = useSourceView.getState();
  useSourceView.setState({ stack: [], returnTo: null, opener: null });
  return { returnTo, opener };
}
