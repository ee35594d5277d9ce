// The views of an item's text: plain text, link, code, formula and markdown,
// each heavy one loaded on first use with the plain text in its place.
import { createContext, Fragment, useContext, type ComponentType } from "react";
import { lazyRenderer } from "./lazy";
import { highlightLanguage, type HighlightLanguage } from "./highlight-languages";
import { isBareFormula } from "./markdown-address";
import { plainParagraphs } from "./plain-markdown";
import { FormulaSource, PlainText } from "./plain-text";
import { PIECE_LENGTH } from "./progressive";

function PreformattedText({ text }: { text: string }) {
  return <pre className="preview-code preview-code--plain">{text}</pre>;
}

/** A link item's text, and the part of it to draw (all of it unless given). */
export interface LinkViewProps {
  text: string;
  shown?: string;
}

/** How a link item's text shows: the text itself until a richer preview is plugged in. */
export const LinkPreviewContext = createContext<ComponentType<LinkViewProps>>(({ text, shown = text }) => <PlainText text={shown} />);

export function LinkView(props: LinkViewProps) {
  const LinkPreview = useContext(LinkPreviewContext);
  return <LinkPreview {...props} />;
}

const HighlightedCode = lazyRenderer<{ code: string; language: HighlightLanguage }>(
  () => import("./code-highlighter"),
  ({ code }) => <PreformattedText text={code} />,
);

/** Code in its language when the highlighter knows it, else as plain preformatted text. */
export function CodeBlock({ code, language }: { code: string; language: string | null }) {
  const known = highlightLanguage(language);
  return known ? <HighlightedCode code={code} language={known} /> : <PreformattedText text={code} />;
}

export const MathFormula = lazyRenderer<{ source: string }>(
  () => import("./math-renderer"),
  ({ source }) => <FormulaSource source={source} />,
);

const MarkdownView = lazyRenderer<{ text: string }>(
  () => import("./bounded-markdown"),
  ({ text }) => <PlainText text={text} />,
);

/** Paragraphs drawn as the markdown view draws them, without loading or running it. */
function MarkdownParagraphs({ paragraphs }: { paragraphs: string[][] }) {
  return (
    <div className="preview-markdown">
      {paragraphs.map((lines, index) => (
        <Fragment key={index}>
          {index > 0 && "\n"}
          <p>{lines.join("\n")}</p>
        </Fragment>
      ))}
    </div>
  );
}

/**
 * Markdown, or one display formula when the whole text is a bare formula;
 * `shown` is the part of the text drawn as markdown (all of it unless given).
 */
export function MarkdownBlock({ text, shown = text }: { text: string; shown?: string }) {
  if (isBareFormula(text)) return <MathFormula source={text.trim()} />;
  // Longer prose takes the markdown view's road, which draws it a slice at a time.
  const paragraphs = shown.length <= PIECE_LENGTH ? plainParagraphs(shown) : null;
  return paragraphs ? <MarkdownParagraphs paragraphs={paragraphs} /> : <MarkdownView text={shown} />;
}
