// The provenance label at the top of a derived row (and of a derived source
// in the source view): the kind's icon and label, the translation's target
// language, and a Source button that opens the source, or "Source deleted"
// when the source is gone. The button keeps its clicks and keys from the row.
import type { KeyboardEvent, MouseEvent } from "react";
import { dateLabel, derivationState, isKnownDerivation, type DerivationKind, type RowItem } from "../row/display";
import { ActionIcon } from "../row/icons";
import type { RowActionId } from "../row/availability";
import { shownLanguage } from "../row/translate-languages";
import { KIND_LOOKS } from "./kinds";
import { provenanceText, sourceViewText } from "./messages";
import "./derivation.css";

const KIND_ACTIONS: Record<DerivationKind, RowActionId> = {
  rephrased: "rephrase",
  ocr_extracted: "ocr",
  image_description: "describeImage",
  translated_text: "translate",
};

const swallowClick = (event: MouseEvent) => event.stopPropagation();

export interface ProvenanceProps {
  item: Pick<RowItem, "derivationKind" | "sourceItemId" | "targetLanguage" | "createdAt">;
  /** Opens the source view on this source. */
  onOpenSource(sourceId: string): void;
}

export function Provenance({ item, onOpenSource }: ProvenanceProps) {
  const derivation = derivationState(item);
  if (derivation.state === "ordinary" || !isKnownDerivation(derivation.kind)) return null;
  const kind = derivation.kind;
  const detail = kind === "translated_text" && item.targetLanguage ? shownLanguage(item.targetLanguage) : null;
  const open = () => {
    if (derivation.state === "linked") onOpenSource(derivation.sourceItemId);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.stopPropagation();
    event.preventDefault();
    if (!event.repeat) open();
  };
  return (
    <div className="provenance" data-kind={kind}>
      <span className="provenance-kind">
        <ActionIcon action={KIND_ACTIONS[kind]} download={false} />
        {provenanceText(KIND_LOOKS[kind].label)}
        {detail && <span className="provenance-detail">{detail}</span>}
      </span>
      {derivation.state === "linked" ? (
        <button
          type="button"
          className="provenance-source"
          aria-label={sourceViewText("copy.sourceOf", { kind: sourceViewText(KIND_LOOKS[kind].word), date: dateLabel(item.createdAt) })}
          onClick={(event) => {
            event.stopPropagation();
            open();
          }}
          onDoubleClick={swallowClick}
          onKeyDown={onKeyDown}
        >
          {provenanceText("provenance.source")}
        </button>
      ) : (
        <span className="provenance-deleted">{provenanceText("provenance.sourceDeleted")}</span>
      )}
    </div>
  );
}
