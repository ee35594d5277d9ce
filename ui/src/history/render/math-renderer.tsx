// The display-formula view, loaded on first use: TeX typeset by KaTeX, with
// errors drawn in place and commands that reach outside the formula off.
import katex from "katex";
import { memo } from "react";
import "katex/dist/katex.min.css";

function MathFormula({ source }: { source: string }) {
  let html: string;
  try {
    html = katex.renderToString(source, { displayMode: true, throwOnError: false, trust: false });
  } catch {
    // Errors other than parse errors still stay inside the preview.
    return <code className="preview-math preview-math--error">{source}</code>;
  }
  return <div className="preview-math" dangerouslySetInnerHTML={{ __html: html }} />;
}

// A row drawn again with the same text is not parsed again.
export default memo(MathFormula);
