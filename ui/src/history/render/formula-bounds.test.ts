// Which formulas are typeset: ordinary ones (nested fractions a few deep,
// matrices, sums, continued fractions) are, however they are written; one too
// long or nested too deep in its source is refused before KaTeX parses it,
// and one whose markup is too large or whose vertical lists weigh too much
// (fractions nested in numerators, or built by macros) after.
import { describe, expect, it, vi } from "vitest";
import katex from "katex";
import { nestedFractions } from "../../../test/heavy-texts.mjs";
import { typesetFormula, type FormulaRefusal } from "./formula-bounds";

/** Fractions nested three deep in each of `levels` macros, each macro's innermost numerator the one before. */
function macroFractions(levels: number): string {
  let source = "";
  let inner = "1";
  for (let level = 0; level < levels; level++) {
    const name = String.fromCharCode(97 + level);
    source += `\\def\\${name}{${"\\frac{".repeat(3)}${inner}${"}{2}".repeat(3)}}`;
    inner = `\\${name}`;
  }
  return source + inner;
}

const DISPLAY = { displayMode: true, throwOnError: false, trust: false } as const;

describe("typesetFormula", () => {
  it.each([
    ["fractions 5 deep", nestedFractions(5)],
    ["fractions 10 deep, the most a formula's lists may weigh", "\\frac{".repeat(10) + "1" + "}{2}".repeat(10)],
    ["a matrix of fractions, roots and sums", "\\begin{pmatrix} \\frac{a^2}{b} & \\sqrt[3]{x^{2}} \\\\ \\sum_{i=1}^{n} x_i^2 & \\int_0^\\infty e^{-x^2} dx \\end{pmatrix}"],
    ["a sum with limits over a fraction", "\\sum_{k=1}^{n} \\frac{a_k^2}{\\sqrt{b_k^2+c^2}}"],
    ["a continued fraction 8 deep", "a_0+" + "\\cfrac{1}{a+".repeat(8) + "x" + "}".repeat(8)],
    ["the quadratic formula", "x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}"],
    ["brackets 30 deep", "\\left(".repeat(30) + "x" + "\\right)".repeat(30)],
    ["escaped braces and braces in a comment, which open no group", "\\{".repeat(40) + "x" + "\\}".repeat(40) + "% " + "{".repeat(40) + "\n+1"],
    ["a long sum of scripts", "x_{i}^{2}+".repeat(80) + "1"],
  ])("typesets %s as KaTeX does", (_name, source) => {
    expect(typesetFormula(source, DISPLAY)).toEqual({ kind: "typeset", markup: katex.renderToString(source, DISPLAY) });
  });

  it.each<[string, string, FormulaRefusal]>([
    ["fractions 11 deep", "\\frac{".repeat(11) + "1" + "}{2}".repeat(11), "heavy"],
    ["fractions 20 deep", nestedFractions(20), "heavy"],
    ["fractions 40 deep", nestedFractions(40), "deep"],
    ["fractions 300 deep", nestedFractions(300), "deep"],
    ["fractions 1,000 deep, more than 4,096 characters", nestedFractions(1000), "long"],
    ["brackets 40 deep", "\\left(".repeat(40) + "x" + "\\right)".repeat(40), "deep"],
    ["environments 40 deep", "\\begin{matrix}".repeat(40) + "x" + "\\end{matrix}".repeat(40), "deep"],
    ["fractions nested 12 deep by macros", macroFractions(4), "heavy"],
    ["a sum of scripts whose markup is too large", "x_{i}^{2}+".repeat(150) + "1", "large"],
    ["a source longer than 4,096 characters", "x+".repeat(2_050), "long"],
  ])("refuses %s", (_name, source, reason) => {
    expect(typesetFormula(source, DISPLAY)).toEqual({ kind: "refused", reason });
  });

  it("never hands a source too long or nested too deep to KaTeX", () => {
    const typeset = vi.spyOn(katex, "renderToString");
    expect(typesetFormula(nestedFractions(5_000), DISPLAY).kind).toBe("refused");
    expect(typesetFormula("{".repeat(2_000) + "x" + "}".repeat(2_000), DISPLAY).kind).toBe("refused");
    expect(typeset).not.toHaveBeenCalled();
  });

  it("throws KaTeX's parse error when asked to", () => {
    expect(() => typesetFormula("\\frac{1}{", { ...DISPLAY, throwOnError: true })).toThrow(katex.ParseError);
  });
});
