// An item's text drawn as it is, a long one a piece per frame; the markdown
// view falls back to it, so it sits apart from the views that load markdown.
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
