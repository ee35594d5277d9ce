// Types of the style check (test/style-tokens.mjs).
export const OWN_COLOURS: string[];
export function literalColours(css: string): string[];
export function scriptColours(source: string): string[];
export function customProperties(css: string): { defined: Set<string>; read: Set<string> };
export function themeRoles(tokens: string, selector: string): Set<string>;
export function checkStyles(src: string): string[];
