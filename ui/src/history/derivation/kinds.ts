// What each derivation kind brings to the links and labels: its accent
// colour (a theme token), its provenance label and its kind word.
import { derivationState, isKnownDerivation, type DerivationKind, type RowItem } from "../row/display";
import type { LinkInput } from "./layout";
import type { ProvenanceMessageKey, SourceViewMessageKey } from "./messages";

export interface KindLook {
  accent: string;
  label: ProvenanceMessageKey;
  word: SourceViewMessageKey;
}

export const KIND_LOOKS: Record<DerivationKind, KindLook> = {
  rephrased: { accent: "var(--color-derived-rephrased)", label: "provenance.rephrased", word: "kindWord.rephrased" },
  ocr_extracted: { accent: "var(--color-derived-ocr)", label: "provenance.ocrExtracted", word: "kindWord.ocrExtracted" },
  image_description: { accent: "var(--color-derived-description)", label: "provenance.imageDescription", word: "kindWord.imageDescription" },
  translated_text: { accent: "var(--color-derived-translated)", label: "provenance.translated", word: "kindWord.translatedText" },
};

/** The accent of a kind this interface does not know. */
export const OTHER_ACCENT = "var(--color-text-muted)";

/** A list row as the link layout reads it: its source only for a linked derivation, and its kind's accent. */
export function linkInput(item: Pick<RowItem, "id" | "derivationKind" | "sourceItemId">): LinkInput {
  const derivation = derivationState(item);
  if (derivation.state !== "linked") return { id: item.id, accent: OTHER_ACCENT };
  const accent = isKnownDerivation(derivation.kind) ? KIND_LOOKS[derivation.kind].accent : OTHER_ACCENT;
  return { id: item.id, sourceId: derivation.sourceItemId, accent };
}
