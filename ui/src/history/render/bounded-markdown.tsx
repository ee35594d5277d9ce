// The markdown view as the preview uses it, loaded on first use: no text,
// however hostile, holds the panel up. A short text is parsed and drawn on
// the main thread, where its parse cannot run long; a longer one is parsed by
// the markdown worker within a deadline and shows as plain text meanwhile,
// then its tree is drawn one slice per frame. A text whose parse overran, or
// whose tree is too deep or too large to draw in good time, stays plain text.
// Where there is no worker (the unit tests' DOM) every text is drawn on the
// main thread.
import type { Root } from "hast";
import { memo, useEffect, useState } from "react";
import Markdown from "react-markdown";
import "katex/dist/katex.min.css";
import { markdownComponents } from "./content-links";
import { allowElement, urlTransform } from "./markdown-pipeline";
import MarkdownRenderer from "./markdown-renderer";
import { createMarkdownParser, type MarkdownParser, type MarkdownVerdict } from "./markdown-worker-client";
import { useShownPieces } from "./progressive";
import { PlainText } from "./plain-text";

/**
 * The longest text parsed on the main thread. The parse of a hostile text
 * grows with up to the cube of its length; at this length its worst case
 * is some 20 ms.
 */
export const MAIN_THREAD_LENGTH = 256;

let shared: MarkdownParser | null | undefined;

function sharedParser(): MarkdownParser | null {
  if (shared === undefined)
    shared =
      typeof Worker === "undefined"
        ? null
        : createMarkdownParser({
            createWorker: () => new Worker(new URL("./markdown-worker.ts", import.meta.url), { type: "module", name: "markdown" }),
            deadline: 4_000,
            keptWeight: 150_000,
          });
  return shared;
}

// The worker's tree comes in whole: markdown's own parse step yields nothing
// and the tree takes its place after the conversion, so that the view's
// filters and drawing are the main-thread view's own.
function parsedElsewhere(this: { parser: unknown }) {
  this.parser = () => ({ type: "root", children: [] });
}
const remarkPlugins = [parsedElsewhere];
const drawTree = (tree: Root) => () => tree;

// The filters are idempotent, so a kept tree is drawn again as it was.
const TreeSlice = memo(function TreeSlice({ tree }: { tree: Root }) {
  return (
    <Markdown remarkPlugins={remarkPlugins} rehypePlugins={[[drawTree, tree]]} urlTransform={urlTransform} allowElement={allowElement} components={markdownComponents} skipHtml={false}>
      {""}
    </Markdown>
  );
});

/** A tree's slices drawn one more per frame, so that no frame lays out more than one. */
function SlicedMarkdown({ slices }: { slices: Root[] }) {
  const shown = useShownPieces(slices.length);
  return (
    <div className="preview-markdown" aria-busy={shown < slices.length || undefined}>
      {slices.slice(0, shown).map((slice, index) => (
        <TreeSlice key={index} tree={slice} />
      ))}
    </div>
  );
}

function WorkerMarkdown({ text, parser }: { text: string; parser: MarkdownParser }) {
  const [answer, setAnswer] = useState<{ text: string; verdict: MarkdownVerdict | undefined }>(() => ({ text, verdict: parser.peek(text) }));
  const verdict = answer.text === text ? answer.verdict : parser.peek(text);
  useEffect(() => {
    if (verdict) return;
    const controller = new AbortController();
    void parser.parse(text, controller.signal).then((found) => {
      if (!controller.signal.aborted) setAnswer({ text, verdict: found });
    });
    return () => controller.abort();
  }, [parser, text, verdict]);
  if (!verdict) return <PlainText text={text} />;
  if (verdict.kind === "plain") return <PlainText text={text} unrendered />;
  return <SlicedMarkdown key={text} slices={verdict.slices} />;
}

function BoundedMarkdown({ text }: { text: string }) {
  const parser = sharedParser();
  if (parser === null || text.length <= MAIN_THREAD_LENGTH) return <MarkdownRenderer text={text} />;
  return <WorkerMarkdown text={text} parser={parser} />;
}

export default memo(BoundedMarkdown);
