// The shortcut grammar the native side applies too: "+"-separated parts, at
// least three, none twice, exactly one one-character key and otherwise only
// the modifiers SUPER, SHIFT, CONTROL and ALT. A text is tested, and
// registered, with its double quotes removed.

const MODIFIERS = new Set(["SUPER", "SHIFT", "CONTROL", "ALT"]);
const KEY = /^[A-Z0-9`[\],=\-.'\\;/]$/;

export function isValidShortcut(text: string): boolean {
  const parts = text.split("+");
  if (parts.length < 3 || new Set(parts).size !== parts.length) return false;
  let keys = 0;
  for (const part of parts) {
    if (KEY.test(part)) keys++;
    else if (!MODIFIERS.has(part)) return false;
  }
  return keys === 1;
}

/** The text the grammar is tested on and the native side receives. */
export function unquotedShortcut(text: string): string {
  return text.replaceAll('"', "");
}
