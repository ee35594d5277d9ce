// The markdown pipeline, one for the markdown view on the main thread and for
// the markdown worker: the GitHub extensions and TeX math typeset by KaTeX
// (leniently when strict typesetting fails), a ```math fence kept as code, a
// task list's checkboxes named by their tasks; and what the view keeps of the
// tree: link addresses made safe, images only from data images or relative
// addresses.
import type { Element, ElementContent, Root, RootContent } from "hast";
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

const hasClass = (element: Element, name: string) => {
  const classes = element.properties.className;
  return Array.isArray(classes) && classes.includes(name);
};

// The text of a task list's item itself, without the lists nested in it.
const taskText = (node: ElementContent): string => {
  if (node.type === "text") return node.value;
  if (node.type !== "element" || node.tagName === "ul" || node.tagName === "ol") return "";
  return node.children.map(taskText).join("");
};

// A task's checkbox (drawn disabled, showing whether the task is done) is
// named by the task's text, so that it reads as that task checked or not
// rather than as a field without a name. It sits in the item itself, or in
// the item's first paragraph in a loose list. A task without text keeps its
// checkbox as it is.
function nameTaskCheckboxes() {
  const isCheckbox = (node: ElementContent): node is Element =>
    node.type === "element" && node.tagName === "input" && node.properties.type === "checkbox";
  const visit = (node: Root | RootContent) => {
    if (node.type === "element" && node.tagName === "li" && hasClass(node, "task-list-item")) {
      const first = node.children.find((child): child is Element => child.type === "element");
      const box = (first?.tagName === "p" ? first : node).children.find(isCheckbox);
      const name = node.children.map(taskText).join("").replace(/\s+/g, " ").trim();
      if (box && name) box.properties.ariaLabel = name;
    }
    if ("children" in node) node.children.forEach(visit);
  };
  return (tree: Root) => visit(tree);
}

export const remarkPlugins = [remarkGfm, remarkMath];
// A formula that fails strict typesetting is typeset again leniently. Tasks
// are named first, from their formulas' TeX rather than the typeset markup.
export const rehypePlugins = [mathFencesStayCode, nameTaskCheckboxes, [rehypeKatex, { strict: "error", trust: false }]] as const;

export const urlTransform: UrlTransform = (url, key, node) => {
  if (node.tagName === "img" && key === "src") return isMarkdownImageAddress(url) ? url : "";
  return defaultUrlTransform(url);
};

export function allowElement(element: Readonly<Element>) {
  if (element.tagName !== "img") return true;
  const src = element.properties.src;
  return typeof src === "string" && src !== "";
}
