// The markdown view, loaded on first use: the GitHub extensions and TeX math,
// raw HTML shown as its text (never as markup), code without highlighting,
// and images only from data images or relative addresses.
import type { Element, Root, RootContent } from "hast";
import { memo } from "react";
import Markdown, { defaultUrlTransform, type UrlTransform } from "react-markdown";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import "katex/dist/katex.min.css";
import { isMarkdownImageAddress } from "./markdown-address";

// A ```math fence is a code block like any other: only $ and $$ make math.
function mathFencesStayCode() {
  const visit = (node: Root | RootContent) => {
    if (node.type === "element") {
      const classes = node.properties.className;
      if (
        node.tagName === "code" &&
        Array.isArray(classes) &&
        classes.includes("language-math") &&
        !classes.includes("math-inline") &&
        !classes.includes("math-display")
      )
        node.properties.className = classes.filter((name) => name !== "language-math");
    }
    if ("children" in node) node.children.forEach(visit);
  };
  return (tree: Root) => visit(tree);
}

const remarkPlugins = [remarkGfm, remarkMath];
// A formula that fails strict typesetting is typeset again leniently.
const rehypePlugins = [mathFencesStayCode, [rehypeKatex, { strict: "error", trust: false }]] as const;

const urlTransform: UrlTransform = (url, key, node) => {
  if (node.tagName === "img" && key === "src") return isMarkdownImageAddress(url) ? url : "";
  return defaultUrlTransform(url);
};

function allowElement(element: Readonly<Element>) {
  if (element.tagName !== "img") return true;
  const src = element.properties.src;
  return typeof src === "string" && src !== "";
}

function MarkdownView({ text }: { text: string }) {
  return (
    <div className="preview-markdown">
      <Markdown
        remarkPlugins={remarkPlugins}
        rehypePlugins={rehypePlugins as never}
        urlTransform={urlTransform}
        allowElement={allowElement}
        skipHtml={false}
      >
        {text}
      </Markdown>
    </div>
  );
}

// A row drawn again with the same text is not parsed again.
export default memo(MarkdownView);
