// The markdown view on the main thread, loaded on first use: the text parsed
// and drawn in one go, raw HTML shown as its text (never as markup), code
// without highlighting. Only texts whose parse is known to be short come here
// in the web view; the others are parsed by the markdown worker. Its links
// never move the panel (see content-links).
import { memo } from "react";
import Markdown from "react-markdown";
import "katex/dist/katex.min.css";
import { markdownComponents } from "./content-links";
import { allowElement, rehypePlugins, remarkPlugins, urlTransform } from "./markdown-pipeline";

function MarkdownView({ text }: { text: string }) {
  return (
    <div className="preview-markdown">
      <Markdown
        remarkPlugins={remarkPlugins}
        rehypePlugins={rehypePlugins as never}
        urlTransform={urlTransform}
        allowElement={allowElement}
        components={markdownComponents}
        skipHtml={false}
      >
        {text}
      </Markdown>
    </div>
  );
}

// A row drawn again with the same text is not parsed again.
export default memo(MarkdownView);
