// What the shortcut recorder does with keys, apart from any view: the token
// a key event names, the recording as keys go down and up, the display form
// of a shortcut text, and the submit guard in front of an action that needs
// a valid recording. The rules a recording must pass are the grammar the
// native side applies (host/shortcut).
import { isValidShortcut, unquotedShortcut } from "../host/shortcut";

/** The members of a key event the recorder reads. */
export interface KeyName {
  /** The key's name as the layout gives it ("k", "K", "Shift", " "). */
  key: string;
  /** The physical key ("KeyK", "ShiftLeft", "Space"). */
  code: string;
}

// Punctuation by physical key, so that the layout and Shift do not change the token.
const PUNCTUATION: Readonly<Record<string, string>> = {
  Backquote: "`",
  BracketLeft: "[",
  BracketRight: "]",
  Comma: ",",
  Equal: "=",
  Minus: "-",
  Period: ".",
  Quote: "'",
  Backslash: "\\",
  Semicolon: ";",
  Slash: "/",
};

/** The token of one key: SPACE, SUPER, a letter, digit or punctuation mark by physical key, or the key's name upper-cased. */
export function keyToken({ key, code }: KeyName): string {
  if (key === " " || code === "Space") return "SPACE";
  if (key.toUpperCase().includes("META")) return "SUPER";
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  if (letterOrDigit) return letterOrDigit[1] ?? letterOrDigit[2]!;
  const mark = PUNCTUATION[code];
  if (mark !== undefined) return mark;
  // A one-character key elsewhere (the number pad, say) is named by where it lies.
  if ([...key].length === 1) return code.toUpperCase();
  return key.toUpperCase();
}

/** Whether a shortcut text, with its double quotes removed, follows the shortcut rules. */
export function isConfirmedShortcut(text: string): boolean {
  return isValidShortcut(unquotedShortcut(text));
}

/** The recorder's state: the keys held since the last key up, in pressing order, and the recording. */
export interface Recording {
  held: readonly string[];
  /** The held keys joined by "+"; it outlives the key up. */
  text: string;
  /** Whether the recording passes the shortcut rules. */
  confirmed: boolean;
}

export const EMPTY_RECORDING: Recording = Object.freeze({ held: [], text: "", confirmed: false });

/** A key went down (Tab and Escape are the view's to handle). */
export function pressKey(recording: Recording, token: string): Recording {
  const held = recording.held.includes(token) ? recording.held : [...recording.held, token];
  const text = held.join("+");
  return { held, text, confirmed: isConfirmedShortcut(text) };
}

/** A key came up: nothing is held any more, the recording stays. */
export function releaseKeys(recording: Recording): Recording {
  return recording.held.length === 0 ? recording : { ...recording, held: [] };
}

/** The field lost the focus: a recording that is not confirmed goes. */
export function leaveRecorder(recording: Recording): Recording {
  return recording.confirmed ? releaseKeys(recording) : EMPTY_RECORDING;
}

// Names of the tokens as the user reads them on this desktop: the keys'
// own words, without the symbols of other platforms' keyboards.
const DISPLAY: Readonly<Record<string, string>> = {
  SPACE: "Space",
  SUPER: "Super",
  SHIFT: "Shift",
  CONTROL: "Ctrl",
  ALT: "Alt",
};

/** A shortcut text as shown: each token by its display name, joined by " + ". */
export function displayShortcut(text: string): string {
  return text
    .split("+")
    .map((token) => DISPLAY[token] ?? token)
    .join(" + ");
}

/**
 * The submit guard. The first submit while the recording is invalid only
 * raises the error mark; a submit while the mark is up, or with a valid
 * recording, runs the action (which checks validity itself). The view clears
 * the mark once the recording becomes valid.
 */
export function guardSubmit(markUp: boolean, invalid: boolean): { run: boolean; markUp: boolean } {
  if (invalid && !markUp) return { run: false, markUp: true };
  return { run: true, markUp };
}
