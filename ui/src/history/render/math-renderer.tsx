// The display-formula view, loaded on first use: TeX typeset by KaTeX, with
// errors drawn in place and commands that reach outside the formula off. A
// formula too costly to typeset or to lay out shows as its source.
import { memo } from "react";
import "katex/dist/katex.min.css";
import { typesetFormula } from "./formula-bounds";
import { FormulaSource } from "./plain-text";

function MathFormula({ source }: { source: string }) {
  let typeset;
  try {
    typeset = typesetFormula(source, { displayMode: true, throwOnError: false, trust: false });
  } catch {
    // Errors other than parse errors still stay inside the preview.
    return <code className="preview-math preview-math--error">{source}</code>;
  }
  if (typeset.kind === "refused") return <FormulaSource source={source} unrendered />;
  return <div className="preview-math" dangerouslySetInnerHTML={{ __html: typeset.markup }} />;
}

// A row drawn again with the same text is not parsed again.
export default memo(MathFormula);
