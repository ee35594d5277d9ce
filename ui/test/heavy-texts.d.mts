// Types of the costly preview texts (test/heavy-texts.mjs).
export const FRACTION_DEPTHS: number[];
export function nestedFractions(depth: number): string;
export function manyLinks(count: number): string;
