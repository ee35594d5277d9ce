// Which images markdown may show, and whether a whole text is a bare
// formula rather than markdown.

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const UNSAFE_IN_ADDRESS = /[\u0000-\u0020\u007f\\]/;

/** An image address markdown keeps: a data image, or a relative address free of spaces, controls and backslashes. */
export function isMarkdownImageAddress(address: string): boolean {
  if (/^data:image\//i.test(address)) return true;
  if (SCHEME.test(address) || address.startsWith("//")) return false;
  let decoded: string;
  try {
    decoded = decodeURIComponent(address);
  } catch {
    return false;
  }
  return !UNSAFE_IN_ADDRESS.test(address) && !UNSAFE_IN_ADDRESS.test(decoded);
}

const FORMULA_CHARACTERS = /^[A-Za-z0-9\\{}_^+=().,\s*/-]+$/;
const FORMULA_SIGN = /\\[A-Za-z]+|[=^_]/;

/** Whether a text, trimmed, looks like one bare formula such as x^2 + y^2 = z^2. */
export function isBareFormula(text: string): boolean {
  const trimmed = text.trim();
  return FORMULA_CHARACTERS.test(trimmed) && FORMULA_SIGN.test(trimmed);
}
