// The strict HTML sanitiser for captured HTML (previews and the HTML a text
// drag offers): a short list of elements and attributes, links and images
// only by address rules, and a style grammar of a few declarations.
import DOMPurify, { type DOMPurify as Purifier, type UponSanitizeAttributeHookEvent } from "dompurify";

const ALLOWED_TAGS = [
  "p", "br", "div", "span", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "b", "strong", "i", "em", "u", "s",
  "code", "pre", "blockquote", "table", "thead", "tbody", "tfoot", "tr", "th", "td", "a", "img",
];
const ALLOWED_ATTR = ["style", "href", "src", "alt", "rowspan", "colspan", "rel"];
/** Elements that go together with everything inside them. */
export const REMOVED_WITH_CONTENT = ["style", "script", "form", "iframe", "object", "embed", "svg", "math"];

/** An asset of the item named from captured HTML. */
export const ASSET_REFERENCE = /^tessaron-asset:[A-Za-z0-9_-]{1,64}$/;
const ALLOWED_URL = /^(?:(?:https?|mailto):|tessaron-asset:[A-Za-z0-9_-]{1,64}$)/i;
const LINK_ADDRESS = /^(?:https?:\/\/|mailto:)/i;
const SPAN_COUNT = /^[1-9][0-9]{0,2}$/;

const COLOR = /^(?:#[0-9a-f]{3,8}|rgba?\(\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*\d{1,3}\s*(?:,\s*(?:0|1|0?\.\d+)\s*)?\))$/;
const DECLARATIONS: Readonly<Record<string, (value: string) => boolean>> = {
  "font-weight": (value) => /^(?:normal|bold|[1-9]00)$/.test(value),
  "font-style": (value) => value === "normal" || value === "italic",
  "text-decoration": (value) => value === "none" || value === "underline" || value === "line-through",
  "text-align": (value) => ["left", "center", "right", "justify"].includes(value),
  color: (value) => COLOR.test(value),
  "background-color": (value) => COLOR.test(value),
  "font-size": (value) => {
    const match = /^(\d+(?:\.\d+)?)(?:px|pt)$/.exec(value);
    return !!match && Number(match[1]) >= 8 && Number(match[1]) <= 48;
  },
};

/** The declarations of a style attribute that the grammar allows, rebuilt; "" when none is left. */
export function sanitizeStyle(style: string): string {
  const kept: string[] = [];
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon === -1) continue;
    const name = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim().toLowerCase();
    const allows = Object.hasOwn(DECLARATIONS, name) ? DECLARATIONS[name] : undefined;
    if (allows?.(value)) kept.push(`${name}: ${value}`);
  }
  return kept.join("; ");
}

function checkAttribute(_node: Element, event: UponSanitizeAttributeHookEvent) {
  const value = event.attrValue;
  switch (event.attrName) {
    case "href": {
      const trimmed = value.trim();
      if (LINK_ADDRESS.test(trimmed)) event.attrValue = trimmed;
      else event.keepAttr = false;
      break;
    }
    case "src":
      if (!ASSET_REFERENCE.test(value.trim())) event.keepAttr = false;
      else event.attrValue = value.trim();
      break;
    case "rowspan":
    case "colspan":
      if (!SPAN_COUNT.test(value.trim())) event.keepAttr = false;
      break;
    case "style": {
      const rebuilt = sanitizeStyle(value);
      if (rebuilt === "") event.keepAttr = false;
      else event.attrValue = rebuilt;
      break;
    }
  }
}

function markLinks(node: Element) {
  if (node.nodeName === "A") node.setAttribute("rel", "noreferrer");
}

let purifier: Purifier | null | undefined;

function sanitizer(): Purifier | null {
  if (purifier !== undefined) return purifier;
  if (typeof window === "undefined") return (purifier = null);
  // An instance of its own, so that the hooks stay with this sanitiser.
  const instance = DOMPurify(window);
  if (!instance.isSupported) return (purifier = null);
  instance.setConfig({
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    // The address rule then reads only href and src; the hook judges the others.
    ADD_URI_SAFE_ATTR: ["rowspan", "colspan", "rel"],
    ALLOWED_URI_REGEXP: ALLOWED_URL,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    ADD_FORBID_CONTENTS: REMOVED_WITH_CONTENT,
    KEEP_CONTENT: true,
  });
  instance.addHook("uponSanitizeAttribute", checkAttribute);
  instance.addHook("afterSanitizeAttributes", markLinks);
  return (purifier = instance);
}

/** Captured HTML reduced to what the preview may show; "" where no sanitiser is available. */
export function sanitizeHtml(html: string): string {
  const instance = sanitizer();
  return instance ? instance.sanitize(html) : "";
}
