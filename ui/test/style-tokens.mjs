// The interface's styles against its design tokens: reads every stylesheet
// and component module under ui/src and reports
//   - a colour written as a literal (hex, rgb(), hsl(), a named colour or a
//     system colour) anywhere but the token file and the code highlighter's
//     fixed palette; text inside url(...) is a shape, not a colour, and is
//     skipped, as are comments;
//   - a custom property read with var() that no stylesheet defines;
//   - a colour role or shadow of the light theme that the dark theme leaves
//     out.
//
//   node test/style-tokens.mjs [src folder]   checks, exit 1 on a fault
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

/** Files whose colours are their own: the tokens, and highlighted code's palette. */
export const OWN_COLOURS = ["shared/styles/tokens.css", "history/render/code-theme.css"];

const NAMED = [
  "white", "black", "red", "green", "blue", "yellow", "orange", "purple", "pink", "gray", "grey",
  "silver", "navy", "teal", "maroon", "olive", "lime", "aqua", "fuchsia", "gold", "brown",
  "canvas", "canvastext", "buttonface", "buttontext", "field", "fieldtext", "highlight", "highlighttext",
  "graytext", "linktext", "accentcolor", "accentcolortext",
];
const COLOUR_PROPERTY = /(?:^|[\s;{])((?:-webkit-)?(?:color|background(?:-color)?|border(?:-(?:top|right|bottom|left|block|inline))?(?:-color)?|outline(?:-color)?|fill|stroke|box-shadow|text-shadow|caret-color|accent-color|text-decoration-color|column-rule-color|stop-color|flood-color|lighting-color|mask(?:-image)?)\s*:\s*)([^;}]*)/gi;
const LITERAL = new RegExp(String.raw`#[0-9a-f]{3,8}\b|\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\(|\b(?:${NAMED.join("|")})\b`, "i");
// Colours handed to elements from scripts (an SVG attribute, a style object,
// a constant): a bare word there is a name of the interface's own, such as a
// collection's colour, so only hex and colour functions count.
const SCRIPT_COLOUR = /["'`](?:#[0-9a-f]{3,8}|(?:rgba?|hsla?)\([^"'`]*\))["'`]/gi;

function walk(folder, pattern) {
  const files = [];
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) files.push(...walk(path, pattern));
    else if (pattern.test(name)) files.push(path);
  }
  return files;
}

const stripComments = (css) => css.replace(/\/\*[\s\S]*?\*\//g, (comment) => comment.replace(/[^\n]/g, " "));
const stripUrls = (css) => css.replace(/url\((?:"[^"]*"|'[^']*'|[^)]*)\)/g, "url()");
const lineOf = (text, index) => text.slice(0, index).split("\n").length;

/** The literal colours of one stylesheet, as "line: declaration". */
export function literalColours(css) {
  const text = stripUrls(stripComments(css));
  const found = [];
  for (const match of text.matchAll(COLOUR_PROPERTY)) {
    const value = match[2];
    if (/^\s*(?:transparent|currentcolor|inherit|initial|unset|none)\s*$/i.test(value)) continue;
    // Names of custom properties are not colours.
    const bare = value.replace(/var\(\s*--[\w-]+/g, "var(");
    if (LITERAL.test(bare)) found.push(`${lineOf(text, match.index)}: ${match[1].trim()} ${value.trim()}`);
  }
  // A custom property holding a colour of its own.
  for (const match of text.matchAll(/(--[\w-]+)\s*:\s*([^;}]*)/g)) {
    if (LITERAL.test(match[2].replace(/var\(\s*--[\w-]+/g, "var("))) found.push(`${lineOf(text, match.index)}: ${match[1]}: ${match[2].trim()}`);
  }
  return found;
}

/** The literal colours a script module hands to elements: a quoted hex or colour function. */
export function scriptColours(source) {
  return [...source.matchAll(SCRIPT_COLOUR)].map((match) => `${lineOf(source, match.index)}: ${match[0]}`);
}

/** The custom properties a stylesheet defines, and those it reads. */
export function customProperties(css) {
  const text = stripComments(css);
  const defined = new Set([...text.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
  const read = new Set([...text.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]));
  return { defined, read };
}

/** The colour and shadow roles of the block that opens with `selector` in the token file. */
export function themeRoles(tokens, selector) {
  const text = stripComments(tokens);
  const start = text.indexOf(`${selector} {`);
  if (start < 0) return new Set();
  const block = text.slice(start, text.indexOf("\n}", start));
  return new Set([...block.matchAll(/(--(?:color|shadow)-[\w-]+)\s*:/g)].map((m) => m[1]));
}

/** Every fault found under `src`, as texts. */
export function checkStyles(src) {
  const faults = [];
  const stylesheets = walk(src, /\.css$/);
  const scripts = walk(src, /\.(ts|tsx)$/).filter((path) => !/\.test\.tsx?$/.test(path) && !path.includes(`${sep}testing${sep}`));
  const name = (path) => relative(src, path).split(sep).join("/");
  const defined = new Set();
  const reads = [];
  for (const path of stylesheets) {
    const css = readFileSync(path, "utf8");
    if (!OWN_COLOURS.includes(name(path))) for (const hit of literalColours(css)) faults.push(`${name(path)}:${hit}`);
    const props = customProperties(css);
    props.defined.forEach((p) => defined.add(p));
    reads.push([name(path), props.read]);
  }
  for (const path of scripts) {
    const source = readFileSync(path, "utf8");
    for (const hit of scriptColours(source)) faults.push(`${name(path)}:${hit}`);
    // Custom properties set from scripts (a style object's "--name" key).
    for (const match of source.matchAll(/["'](--[\w-]+)["']\s*:/g)) defined.add(match[1]);
  }
  for (const [file, read] of reads) for (const p of read) if (!defined.has(p)) faults.push(`${file}: reads ${p}, which nothing defines`);
  const tokens = readFileSync(join(src, "shared/styles/tokens.css"), "utf8");
  const dark = themeRoles(tokens, ":root.dark");
  for (const role of themeRoles(tokens, ":root")) if (!dark.has(role) && !/^--color-(sheet|logo(?!-board)|illustration|capture)|^--mask/.test(role)) faults.push(`tokens.css: the dark theme has no ${role}`);
  return faults;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const src = resolve(process.argv[2] ?? join(fileURLToPath(new URL(".", import.meta.url)), "../src"));
  const faults = checkStyles(src);
  for (const fault of faults) console.error(fault);
  process.exit(faults.length > 0 ? 1 : 0);
}
