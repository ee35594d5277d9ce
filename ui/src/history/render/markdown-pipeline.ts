// The markdown pipeline, one for the markdown view on the main thread and for
// the markdown worker: the GitHub extensions and TeX math typeset by KaTeX
// (leniently when strict typesetting fails), a ```math fence kept as code;
// and what the view keeps of the tree: link addresses made safe, images only
// from data images or relative addresses.
import type { Element, Root, RootContent } from "hast";
import { defaultUrlTransform, type UrlTransform } from "react-markdown";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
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

export const remarkPlugins = [remarkGfm, remarkMath];
// A formula that fails strict typesetting is typeset again leniently.
export const rehypePlugins = [mathFencesStayCode, [rehypeKatex, { strict: "error", trust: false }]] as const;

export const urlTransform: UrlTransform = (url, key, node) => {
  if (node.tagName === "img" && key === "src") return isMarkdownImageAddress(url) ? url : "";
  return defaultUrlTransform(url);
};

export function allowElement(element: Readonly<Element>) {
  if (element.tagName !== "img") return true;
  const src = element.properties.src;
  return typeof src === "string" && src !== "";
}
