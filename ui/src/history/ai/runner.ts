// The runner of the on-demand AI actions of the history panel: at most one
// run per action and item at a time, the status line of each item's runs in
// the order they started, the derived item of an answer stored locally and
// remembered as the pending result the panel then brings into view, and a
// failure ending in an error toast or, for a missing consent that a fresh
// read confirms, the consent dialog. Every run takes its mark off again.
import { createStore, type StoreApi } from "zustand/vanilla";
import { askConsentAgain, isConsentFailure, localCopyOf, type AiService, type ConsentRecheck, type DerivationKind, type DerivedCopy } from "../../items/enrichment/service";
import { shownMessage } from "../../shared/error-text";
import { aiText, type AiMessageKey } from "./messages";

export type AiAction = "rephrase" | "translate" | "ocr" | "describe";

export interface RunningAction {
  itemId: string;
  action: AiAction;
}

/** The derived item a run stored, until the panel has shown it. */
export interface PendingResult {
  sourceItemId: string;
  resultId: string;
  kind: DerivationKind;
}

export interface AiRunnerState {
  running: readonly RunningAction[];
  result: PendingResult | null;
}

export interface AiRunnerDeps {
  ai: Pick<AiService, "rephrase" | "translate" | "ocr" | "describeImage">;
  createItem(item: DerivedCopy): Promise<unknown>;
  refetchItems(): Promise<unknown>;
  consent: ConsentRecheck;
  showError(text: string): void;
  log?: Pick<Console, "error">;
}

export interface AiRunner {
  readonly store: StoreApi<AiRunnerState>;
  /** `lang` is the chosen language entry of a translation. */
  run(action: AiAction, itemId: string, lang?: string): Promise<void>;
  /** Forgets the pending result (it was shown). */
  clearResult(resultId: string): void;
}

/** The state of no runner: nothing runs, no result. */
export const IDLE_RUNS: StoreApi<AiRunnerState> = createStore<AiRunnerState>(() => ({ running: [], result: null }));

const KINDS: Record<AiAction, DerivationKind> = {
  rephrase: "rephrased",
  translate: "translated_text",
  ocr: "ocr_extracted",
  describe: "image_description",
};

const STATUS: Record<AiAction, AiMessageKey> = {
  rephrase: "ai.status.rephrase",
  translate: "ai.status.translate",
  ocr: "ai.status.ocr",
  describe: "ai.status.describe",
};

/** The status line of an item: the texts of its runs, in the order they started, joined by a space; null without runs. */
export function statusLine(running: readonly RunningAction[], itemId: string): string | null {
  const texts = running.filter((run) => run.itemId === itemId).map((run) => aiText(STATUS[run.action]));
  return texts.length > 0 ? texts.join(" ") : null;
}


export function createAiRunner(deps: AiRunnerDeps): AiRunner {
  const log = deps.log ?? console;
  const store = createStore<AiRunnerState>(() => ({ running: [], result: null }));

  const call = (action: AiAction, itemId: string, lang: string | undefined) => {
    switch (action) {
      case "rephrase":
        return deps.ai.rephrase(itemId);
      case "translate":
        return deps.ai.translate(itemId, lang ?? "");
      case "ocr":
        return deps.ai.ocr(itemId);
      case "describe":
        return deps.ai.describeImage(itemId);
    }
  };

  async function showFailure(error: unknown) {
    if (isConsentFailure(error) && (await askConsentAgain(deps.consent, log))) return;
    deps.showError(shownMessage(error) ?? aiText("ai.failed"));
  }

  return {
    store,
    async run(action, itemId, lang) {
      const same = (run: RunningAction) => run.action === action && run.itemId === itemId;
      if (store.getState().running.some(same)) return;
      const mine: RunningAction = { itemId, action };
      store.setState((s) => ({ running: [...s.running, mine] }));
      try {
        const derived = await call(action, itemId, lang);
        if (derived) {
          await deps.createItem(localCopyOf(derived));
          store.setState({
            result: { sourceItemId: derived.sourceItemId ?? itemId, resultId: derived.id, kind: derived.derivationKind ?? KINDS[action] },
          });
        }
        await deps.refetchItems().catch((error: unknown) => log.error("Failed to refresh copies:", error));
      } catch (error) {
        log.error("AI action failed:", error);
        await showFailure(error);
      } finally {
        store.setState((s) => ({ running: s.running.filter((run) => run !== mine) }));
      }
    },
    clearResult(resultId) {
      if (store.getState().result?.resultId === resultId) store.setState({ result: null });
    },
  };
}
