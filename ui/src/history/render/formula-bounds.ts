// Which formulas the previews typeset, for the math view and for math in
// markdown alike. KaTeX typesets an ordinary formula in a millisecond, but
// two costs grow far faster than a formula's text: parsing a source nested
// thousands of groups deep (seconds, until the stack runs out), and the web
// view's layout of the markup, whose vertical lists (fractions, scripts,
// limits) each cost about twice the lists inside them: fractions nested
// twenty deep in their numerators hold the panel for seconds, forty deep for
// good. So a source is typeset only when it is short and shallow, and its
// markup drawn only when it is small and its lists weigh little; any other
// formula shows as its source.
import katex, { type KatexOptions } from "katex";

export interface FormulaLimits {
  /** The longest source typeset, in characters. */
  sourceLength: number;
  /** The deepest nesting of groups in a source typeset: braces, \left and \right, \begin and \end. */
  sourceDepth: number;
  /** The longest markup drawn, in characters. */
  markupLength: number;
  /**
   * The most the markup's vertical lists may weigh in all: a list weighs
   * one, doubled for each list it lies in. An ordinary formula weighs a few
   * dozen; fractions nested ten deep weigh 1,023.
   */
  listWeight: number;
}

export const FORMULA_LIMITS: FormulaLimits = { sourceLength: 4_096, sourceDepth: 32, markupLength: 128 * 1024, listWeight: 1_024 };

/** Why a formula shows as its source. */
export type FormulaRefusal = "long" | "deep" | "large" | "heavy";

export type TypesetFormula = { kind: "typeset"; markup: string } | { kind: "refused"; reason: FormulaRefusal };

// A command (its name, or the one character after the backslash), a
// comment, or a brace.
const SOURCE_TOKEN = /\\([A-Za-z]+|[^])|%[^\n]*|[{}]/g;
const OPENS = new Set(["left", "begin"]);
const CLOSES = new Set(["right", "end"]);

/** Whether the source's groups nest deeper than `limit`. */
function nestsDeeper(source: string, limit: number): boolean {
  let depth = 0;
  for (const [token, command] of source.matchAll(SOURCE_TOKEN)) {
    if (token === "{" || (command !== undefined && OPENS.has(command))) {
      if (++depth > limit) return true;
    } else if (token === "}" || (command !== undefined && CLOSES.has(command))) {
      depth = Math.max(0, depth - 1);
    }
  }
  return false;
}

// An element's start or end tag in KaTeX's markup, which escapes "<" and ">"
// inside text and attribute values.
const TAG = /<(\/?)[a-z]+([^>]*)>/g;
const VERTICAL_LIST = /\bclass="[^"]*\bvlist-t\b/;

/** Whether the markup's vertical lists weigh more than `limit`. */
function weighsMore(markup: string, limit: number): boolean {
  // Per open element, whether it is a vertical list.
  const open: boolean[] = [];
  let lists = 0;
  let weight = 0;
  for (const [, closing, rest] of markup.matchAll(TAG)) {
    if (closing) {
      if (open.pop()) lists--;
    } else if (!rest!.endsWith("/")) {
      const list = VERTICAL_LIST.test(rest!);
      open.push(list);
      if (list) {
        weight += 2 ** lists++;
        if (weight > limit) return true;
      }
    }
  }
  return false;
}

/**
 * Typesets a formula with KaTeX when it is cheap to typeset and to lay out;
 * KaTeX's own errors are thrown or drawn as `options` say.
 */
export function typesetFormula(source: string, options: KatexOptions, limits: FormulaLimits = FORMULA_LIMITS): TypesetFormula {
  if (source.length > limits.sourceLength) return { kind: "refused", reason: "long" };
  if (nestsDeeper(source, limits.sourceDepth)) return { kind: "refused", reason: "deep" };
  const markup = katex.renderToString(source, options);
  if (markup.length > limits.markupLength) return { kind: "refused", reason: "large" };
  if (weighsMore(markup, limits.listWeight)) return { kind: "refused", reason: "heavy" };
  return { kind: "typeset", markup };
}
