// Texts whose previews may cost far more than their size suggests: fractions
// nested in their numerators, whose layout in the web view doubles with each
// level, and one markdown paragraph of many links (within what the item
// store keeps of a text). Shared by the browser and program tests and the
// preview benchmarks (plain JavaScript, so Node runs it without a build
// step).

/** The depths of nested fractions the tests and benchmarks draw, from an ordinary formula to a hostile one. */
export const FRACTION_DEPTHS = [5, 20, 40, 1000];

/** Fractions nested `depth` deep in their numerators, headed by the depth in text. */
export function nestedFractions(depth) {
  return `\\text{D${depth}}${"\\frac{".repeat(depth)}1${"}{2}".repeat(depth)}`;
}

/** One markdown paragraph of `count` links, each labelled by its number. */
export function manyLinks(count) {
  return Array.from({ length: count }, (_, index) => `[${index}](https://e.co)`).join(" ");
}
