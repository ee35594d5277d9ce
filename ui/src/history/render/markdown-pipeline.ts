// The markdown pipeline, one for the markdown view on the main thread and for
// the markdown worker: the GitHub extensions and TeX math typeset by KaTeX
// (leniently when strict typesetting fails, and within the previews' bounds
// on formulas), a task list's checkboxes named by their tasks; and what the
// view keeps of the tree: link addresses made safe, images only from data
// images or relative addresses. A ```math fence is a code block like any
// other: only $ and $$ make math.
import type { Element, ElementContent, Root, RootContent } from "hast";
import { fromHtmlIsomorphic } from "hast-util-from-html-isomorphic";
import { defaultUrlTransform, type UrlTransform } from "react-markdown";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { typesetFormula, type TypesetFormula } from "./formula-bounds";
import { isMarkdownImageAddress } from "./markdown-address";

const hasClass = (element: Element, name: string) => {
  const classes = element.properties.className;
  return Array.isArray(classes) && classes.includes(name);
};

// The text of a node itself, without the lists nested in it (a task list's
// item, a formula's code).
const ownText = (node: ElementContent): string => {
  if (node.type === "text") return node.value;
  if (node.type !== "element" || node.tagName === "ul" || node.tagName === "ol") return "";
  return node.children.map(ownText).join("");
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
      const name = node.children.map(ownText).join("").replace(/\s+/g, " ").trim();
      if (box && name) box.properties.ariaLabel = name;
    }
    if ("children" in node) node.children.forEach(visit);
  };
  return (tree: Root) => visit(tree);
}

/**
 * A formula's nodes: KaTeX's markup, typeset strictly or failing that
 * leniently, or `source` (the formula's code element, or the block holding
 * it) marked as a formula's source when the formula is too costly to draw.
 */
function formulaNodes(formula: string, displayMode: boolean, source: Element): ElementContent[] {
  let typeset: TypesetFormula;
  try {
    typeset = typesetFormula(formula, { displayMode, strict: "error", trust: false, throwOnError: true });
  } catch {
    try {
      typeset = typesetFormula(formula, { displayMode, strict: "ignore", trust: false, throwOnError: false });
    } catch {
      // Errors other than parse errors still stay inside the view.
      return [{ type: "element", tagName: "code", properties: { className: ["preview-math", "preview-math--error"] }, children: [{ type: "text", value: formula }] }];
    }
  }
  if (typeset.kind === "typeset") return fromHtmlIsomorphic(typeset.markup, { fragment: true }).children as ElementContent[];
  const code = source.tagName === "code" ? source : (source.children[0] as Element);
  code.properties.className = ["preview-math", "preview-math--source"];
  return [source];
}

// Inline math is a code element of the class math-inline; display math one
// of the class math-display, alone in a pre that it replaces.
function typesetMath() {
  const replaced = (node: ElementContent): ElementContent[] => {
    if (node.type !== "element") return [node];
    if (node.tagName === "code" && hasClass(node, "math-inline")) return formulaNodes(ownText(node), false, node);
    const [only] = node.children;
    if (node.tagName === "pre" && node.children.length === 1 && only?.type === "element" && hasClass(only, "math-display"))
      return formulaNodes(ownText(only), true, node);
    node.children = node.children.flatMap(replaced);
    return [node];
  };
  return (tree: Root) => {
    tree.children = tree.children.flatMap<RootContent>((child) => (child.type === "doctype" ? [child] : replaced(child)));
  };
}

export const remarkPlugins = [remarkGfm, remarkMath];
// Tasks are named first, from their formulas' TeX rather than the typeset markup.
export const rehypePlugins = [nameTaskCheckboxes, typesetMath] as const;

export const urlTransform: UrlTransform = (url, key, node) => {
  if (node.tagName === "img" && key === "src") return isMarkdownImageAddress(url) ? url : "";
  return defaultUrlTransform(url);
};

export function allowElement(element: Readonly<Element>) {
  if (element.tagName !== "img") return true;
  const src = element.properties.src;
  return typeof src === "string" && src !== "";
}
