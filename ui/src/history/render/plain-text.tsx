// An item's text drawn as it is, a long one a piece per frame, and a
// formula's source; the markdown and math views fall back to them, so they
// sit apart from the views that load those renderers.
import { useMemo } from "react";
import { PIECE_LENGTH, textPieces, useShownPieces } from "./progressive";

/** A long text drawn a piece per frame, each piece a block of its own in the one view. */
function PiecewiseText({ text, unrendered }: { text: string; unrendered: "" | undefined }) {
  const pieces = useMemo(() => textPieces(text), [text]);
  const shown = useShownPieces(pieces.length);
  return (
    <div className="preview-plain" data-unrendered={unrendered} aria-busy={shown < pieces.length || undefined}>
      {pieces.slice(0, shown).map((piece, index) => (
        <div key={index}>{piece}</div>
      ))}
    </div>
  );
}

/** A text as it is; `unrendered` marks a text the markdown view chose not to draw. */
export function PlainText({ text, unrendered = false }: { text: string; unrendered?: boolean }) {
  const marker = unrendered ? "" : undefined;
  if (text.length > PIECE_LENGTH) return <PiecewiseText text={text} unrendered={marker} />;
  return (
    <div className="preview-plain" data-unrendered={marker}>
      {text}
    </div>
  );
}

/** A formula's TeX as it is; `unrendered` marks a formula the math view chose not to typeset. */
export function FormulaSource({ source, unrendered = false }: { source: string; unrendered?: boolean }) {
  return (
    <code className="preview-math preview-math--source" data-unrendered={unrendered ? "" : undefined}>
      {source}
    </code>
  );
}
