// The history panel's AI runner as the rows reach it: the status line of the
// runs under way on one item (none without a runner).
import { createContext, useContext } from "react";
import { useStore } from "zustand";
import { IDLE_RUNS, statusLine, type AiRunner } from "./runner";

export const AiRunnerContext = createContext<AiRunner | null>(null);

/** The status line of the AI runs on an item, or null. */
export function useAiStatus(itemId: string): string | null {
  const runner = useContext(AiRunnerContext);
  return useStore(runner?.store ?? IDLE_RUNS, (state) => statusLine(state.running, itemId));
}
