// The cleaning of an uploaded SVG before it is drawn: the sanitiser's SVG
// profile narrowed to a few shape elements and their geometry and paint
// attributes, one svg root that parses without error, a viewBox of four
// bounded numbers with a positive size, at least one shape and at most 1,000
// elements, paint, opacity and stroke-width values of a plain form only, and
// the root sized 64 by 64. What comes out is written here from the parsed
// tree, so nothing but the admitted names reaches the image.
import DOMPurify, { type DOMPurify as Purifier, type UponSanitizeAttributeHookEvent, type UponSanitizeElementHookEvent } from "dompurify";
import { IconRefusal } from "./failure";

export const SVG_NS = "http://www.w3.org/2000/svg";

export const ADMITTED_ELEMENTS: ReadonlySet<string> = new Set([
  "svg", "g", "path", "rect", "circle", "ellipse", "line", "polygon", "polyline",
]);
export const ADMITTED_ATTRIBUTES: ReadonlySet<string> = new Set([
  "viewBox", "width", "height", "d", "fill", "fill-rule", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin",
  "points", "cx", "cy", "r", "rx", "ry", "x", "y", "x1", "x2", "y1", "y2", "opacity",
]);
const REFUSED_ELEMENTS = ["foreignObject", "image", "script", "style", "use"];
const REFUSED_ATTRIBUTES = ["href", "style", "xlink:href"];

/** The sanitiser compares names in lower case. */
const ADMITTED_ATTRIBUTES_LOWER: ReadonlySet<string> = new Set([...ADMITTED_ATTRIBUTES].map((name) => name.toLowerCase()));

export const MAX_ELEMENTS = 1_000;
const MAX_COORDINATE = 1_000_000;
const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const PAINT = /^(?:none|currentColor|#[0-9A-Fa-f]{3,8}|[A-Za-z]{1,20})$/;
const OPACITY = /^(?:0|1|0?\.\d+)$/;
const STROKE_WIDTH = /^(?:\d+(?:\.\d+)?|\.\d+)$/;
const VALUE_RULES: Readonly<Record<string, RegExp>> = {
  fill: PAINT,
  stroke: PAINT,
  opacity: OPACITY,
  "stroke-width": STROKE_WIDTH,
};

function keepAdmittedElements(_node: Node, event: UponSanitizeElementHookEvent) {
  if (!event.tagName.startsWith("#") && !ADMITTED_ELEMENTS.has(event.tagName)) event.allowedTags[event.tagName] = false;
}

function keepAdmittedAttributes(_node: Element, event: UponSanitizeAttributeHookEvent) {
  if (!ADMITTED_ATTRIBUTES_LOWER.has(event.attrName)) event.keepAttr = false;
}

let purifier: Purifier | null | undefined;

/** The SVG sanitiser of this window, or null where none can run. */
function sanitizer(): Purifier | null {
  if (purifier === undefined) {
    const instance = typeof window === "undefined" ? null : DOMPurify(window);
    if (instance?.isSupported) {
      instance.addHook("uponSanitizeElement", keepAdmittedElements);
      instance.addHook("uponSanitizeAttribute", keepAdmittedAttributes);
      purifier = instance;
    } else {
      purifier = null;
    }
  }
  return purifier;
}

/** Whether a viewBox holds four finite numbers of at most 1,000,000 with a width and height above 0. */
export function isAdmittedViewBox(viewBox: string | null): boolean {
  if (viewBox === null) return false;
  const parts = viewBox.trim().split(/\s*,\s*|\s+/);
  if (parts.length !== 4 || !parts.every((part) => NUMBER.test(part))) return false;
  const numbers = parts.map(Number);
  if (!numbers.every((n) => Number.isFinite(n) && Math.abs(n) <= MAX_COORDINATE)) return false;
  return numbers[2]! > 0 && numbers[3]! > 0;
}

const escapeAttribute = (value: string) =>
  value.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

function write(element: Element, root: boolean): string {
  const name = element.localName;
  if (!ADMITTED_ELEMENTS.has(name)) return "";
  let text = `<${name}`;
  if (root) text += ` xmlns="${SVG_NS}"`;
  for (const attribute of Array.from(element.attributes)) {
    if (ADMITTED_ATTRIBUTES.has(attribute.name)) text += ` ${attribute.name}="${escapeAttribute(attribute.value)}"`;
  }
  const children = Array.from(element.children, (child) => write(child, false)).join("");
  return children === "" ? `${text}/>` : `${text}>${children}</${name}>`;
}

/**
 * The SVG text cleaned as above, ready to be drawn at 64 by 64 pixels; an
 * IconRefusal "unsupportedSvg" when no sanitiser runs here or the text fails
 * one of the checks.
 */
export function cleanSvg(text: string): string {
  const purify = sanitizer();
  if (!purify) throw new IconRefusal("unsupportedSvg");
  const sanitized = purify.sanitize(text, {
    USE_PROFILES: { svg: true },
    FORBID_TAGS: REFUSED_ELEMENTS,
    FORBID_ATTR: REFUSED_ATTRIBUTES,
    ALLOW_DATA_ATTR: false,
  });
  const document = new DOMParser().parseFromString(sanitized, "image/svg+xml");
  const root = document.documentElement;
  if (root.localName !== "svg" || document.getElementsByTagName("parsererror").length > 0) {
    throw new IconRefusal("unsupportedSvg");
  }
  if (!isAdmittedViewBox(root.getAttribute("viewBox"))) throw new IconRefusal("unsupportedSvg");
  const below = Array.from(root.getElementsByTagName("*"));
  if (below.length > MAX_ELEMENTS || below.every((element) => element.localName === "g")) throw new IconRefusal("unsupportedSvg");
  for (const element of [root, ...below]) {
    for (const [attribute, rule] of Object.entries(VALUE_RULES)) {
      const value = element.getAttribute(attribute);
      if (value !== null && !rule.test(value)) element.removeAttribute(attribute);
    }
  }
  root.setAttribute("width", "64");
  root.setAttribute("height", "64");
  return write(root, true);
}
