// Item enrichment as the capture road, the manual item and the screenshot
// actions reach it: whether it is available (the AI service exists and the
// user's AI consent is granted), the background enrichment and
// classification of one item, and the marks of the items whose tags are
// being computed (their rows show placeholders meanwhile).
import type { AiService } from "./service";

export const ENRICHMENT_UNAVAILABLE = "Item enrichment is not available: the host supplies no AI";

export interface EnrichmentPort {
  hasEnrichment(): boolean;
  enrichItem(itemId: string): Promise<void>;
  classifyItem(itemId: string): Promise<void>;
  startItemEnrichment(itemId: string): void;
  finishItemEnrichment(itemId: string): void;
}

export interface EnrichmentPortDeps {
  /** The AI service; null where the host offers no AI actions. */
  ai: Pick<AiService, "enrich" | "classify"> | null;
  consentGranted(): boolean;
  /** Puts one enriching mark on an item, or takes one off. */
  mark(itemId: string, on: boolean): void;
}

export function createEnrichmentPort({ ai, consentGranted, mark }: EnrichmentPortDeps): EnrichmentPort {
  const need = () => {
    if (!ai) throw new Error(ENRICHMENT_UNAVAILABLE);
    return ai;
  };
  return {
    hasEnrichment: () => ai !== null && consentGranted(),
    enrichItem: async (itemId) => need().enrich(itemId),
    classifyItem: async (itemId) => need().classify(itemId),
    startItemEnrichment: (itemId) => mark(itemId, true),
    finishItemEnrichment: (itemId) => mark(itemId, false),
  };
}
