// Texts of the derivation links and the source view: the provenance label
// of a derived row, its Source button's name, and the source view's header
// and body.
import { defineCatalogue, formatMessage, type MessageValues } from "../../shared/catalogue";

export const provenanceMessages = defineCatalogue("items", {
  "provenance.rephrased": "Rephrased",
  "provenance.ocrExtracted": "Text from image",
  "provenance.imageDescription": "Image description",
  "provenance.translated": "Translated",
  "provenance.source": "Source",
  "provenance.sourceDeleted": "Source deleted",
});

export const sourceViewMessages = defineCatalogue("history", {
  "copy.sourceOf": "Source of {kind} item, {date}",
  "copy.kind": "{kind} item",
  "kindWord.rephrased": "rephrased",
  "kindWord.ocrExtracted": "extracted text",
  "kindWord.imageDescription": "image description",
  "kindWord.translatedText": "translated",
  "peek.back": "Back to previous source",
  "peek.title": "Source item",
  "peek.titleDated": "Source item · {date}",
  "peek.loading": "Loading source…",
  "peek.notFound": "Source no longer available",
  "peek.error": "Could not load the source.",
  "peek.retry": "Retry",
  "peek.missingSource": "Missing source",
});

export type ProvenanceMessageKey = keyof typeof provenanceMessages.messages;
export type SourceViewMessageKey = keyof typeof sourceViewMessages.messages;

export const provenanceText = (key: ProvenanceMessageKey, values?: MessageValues): string => formatMessage(provenanceMessages, key, values);
export const sourceViewText = (key: SourceViewMessageKey, values?: MessageValues): string => formatMessage(sourceViewMessages, key, values);
