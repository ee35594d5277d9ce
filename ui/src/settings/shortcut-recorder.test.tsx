// The shortcut recorder: key naming by physical key, the shortcut rules, the
// display form, the recording as real key events reach the field (pressing
// order, repeats, Tab, Escape, key up, focus loss), and the submit guard.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { displayShortcut, guardSubmit, isConfirmedShortcut, keyToken, type KeyName } from "./shortcut-keys";
import { ShortcutRecorder, useShortcutRecording } from "./shortcut-recorder";

describe("key naming", () => {
  const cases: Array<[string, KeyName, string]> = [
    ["a letter", { key: "k", code: "KeyK" }, "K"],
    ["a letter with Shift", { key: "K", code: "KeyK" }, "K"],
    ["a letter of another layout, by where it lies", { key: "л", code: "KeyK" }, "K"],
    ["a digit", { key: "7", code: "Digit7" }, "7"],
    ["a digit with Shift", { key: "!", code: "Digit1" }, "1"],
    ["the grave accent", { key: "`", code: "Backquote" }, "`"],
    ["an opening bracket with Shift", { key: "{", code: "BracketLeft" }, "["],
    ["a closing bracket", { key: "]", code: "BracketRight" }, "]"],
    ["a comma with Shift", { key: "<", code: "Comma" }, ","],
    ["equals with Shift", { key: "+", code: "Equal" }, "="],
    ["minus", { key: "-", code: "Minus" }, "-"],
    ["a full stop", { key: ".", code: "Period" }, "."],
    ["a quote with Shift", { key: '"', code: "Quote" }, "'"],
    ["a backslash", { key: "\\", code: "Backslash" }, "\\"],
    ["a semicolon with Shift", { key: ":", code: "Semicolon" }, ";"],
    ["a slash with Shift", { key: "?", code: "Slash" }, "/"],
    ["the space bar", { key: " ", code: "Space" }, "SPACE"],
    ["Meta as Super", { key: "Meta", code: "MetaLeft" }, "SUPER"],
    ["a key whose name has meta in it", { key: "metaRight", code: "MetaRight" }, "SUPER"],
    ["a Super key named so", { key: "Super", code: "MetaLeft" }, "SUPER"],
    ["Shift", { key: "Shift", code: "ShiftLeft" }, "SHIFT"],
    ["Control", { key: "Control", code: "ControlRight" }, "CONTROL"],
    ["Alt", { key: "Alt", code: "AltLeft" }, "ALT"],
    ["a one-character key elsewhere, by its code", { key: "5", code: "Numpad5" }, "NUMPAD5"],
    ["a named key", { key: "Enter", code: "Enter" }, "ENTER"],
    ["a function key", { key: "F5", code: "F5" }, "F5"],
  ];
  it.each(cases)("%s", (_name, event, token) => {
    expect(keyToken(event)).toBe(token);
  });
});

describe("the shortcut rules", () => {
  const cases: Array<[string, string, boolean]> = [
    ["two modifiers and a letter", "CONTROL+SHIFT+K", true],
    ["in any order", "SHIFT+K+CONTROL", true],
    ["Super, Shift and a digit", "SUPER+SHIFT+1", true],
    ["every modifier and a mark", "SUPER+SHIFT+CONTROL+ALT+`", true],
    ["double quotes are removed first", '"CONTROL"+"SHIFT"+K', true],
    ["one modifier", "SUPER+V", false],
    ["a key alone", "K", false],
    ["nothing", "", false],
    ["Space as the key", "SUPER+SHIFT+SPACE", false],
    ["Space beside a key", "CONTROL+SHIFT+SPACE+K", false],
    ["a repeated modifier", "CONTROL+CONTROL+K", false],
    ["a repeated key", "CONTROL+K+K", false],
    ["two keys", "CONTROL+SHIFT+K+J", false],
    ["no key", "CONTROL+SHIFT+ALT", false],
    ["a lower-case letter", "CONTROL+SHIFT+k", false],
    ["a key that is no one-character key", "CONTROL+SHIFT+NUMPAD5", false],
    ["a modifier the grammar does not name", "CONTROL+ALTGRAPH+K", false],
    ["an empty part", "CONTROL++K", false],
  ];
  it.each(cases)("%s: %j", (_name, text, valid) => {
    expect(isConfirmedShortcut(text)).toBe(valid);
  });
});

describe("the display form", () => {
  const cases: Array<[string, string]> = [
    ["SUPER+SHIFT+V", "Super + Shift + V"],
    ["CONTROL+ALT+/", "Ctrl + Alt + /"],
    ["CONTROL+SPACE", "Ctrl + Space"],
    ["SHIFT+ENTER", "Shift + ENTER"],
  ];
  it.each(cases)("%s is shown as %s", (text, shown) => {
    expect(displayShortcut(text)).toBe(shown);
  });
});

describe("the submit guard", () => {
  // [mark up before, recording invalid] -> [action runs, mark up after]
  const cases: Array<[string, boolean, boolean, boolean, boolean]> = [
    ["a first press while invalid only raises the mark", false, true, false, true],
    ["a second press while invalid runs the action (which checks again)", true, true, true, true],
    ["a press with a valid recording runs the action", false, false, true, false],
  ];
  it.each(cases)("%s", (_name, markUp, invalid, run, markAfter) => {
    expect(guardSubmit(markUp, invalid)).toEqual({ run, markUp: markAfter });
  });
});

function Field() {
  const { recording, setRecording } = useShortcutRecording();
  return (
    <>
      <ShortcutRecorder recording={recording} setRecording={setRecording} />
      <output data-testid="confirmed">{String(recording.confirmed)}</output>
      <button type="button">elsewhere</button>
    </>
  );
}

type Step = ["down", string, string] | ["up", string, string] | ["blur"];
const down = (key: string, code: string): Step => ["down", key, code];
const up = (key: string, code: string): Step => ["up", key, code];
const CONTROL = ["Control", "ControlLeft"] as const;
const SHIFT = ["Shift", "ShiftLeft"] as const;
const META = ["Meta", "MetaLeft"] as const;

describe("recording keys in the field", () => {
  const cases: Array<[string, Step[], string, boolean]> = [
    ["nothing yet", [], "Set Tessaron Shortcut", false],
    ["Control, Shift and K", [down(...CONTROL), down(...SHIFT), down("K", "KeyK")], "Ctrl + Shift + K", true],
    ["in pressing order", [down(...SHIFT), down(...CONTROL), down("K", "KeyK")], "Shift + Ctrl + K", true],
    ["Command, Shift and V", [down(...META), down(...SHIFT), down("V", "KeyV")], "Super + Shift + V", true],
    ["a held key repeating counts once", [down(...CONTROL), down(...CONTROL), down(...SHIFT), down("K", "KeyK"), down("K", "KeyK")], "Ctrl + Shift + K", true],
    ["one modifier is recorded but not confirmed", [down(...META), down("v", "KeyV")], "Super + V", false],
    ["Space is recorded but not confirmed", [down(...META), down(...SHIFT), down(" ", "Space")], "Super + Shift + Space", false],
    ["the recording outlives the key up", [down(...CONTROL), down(...SHIFT), down("K", "KeyK"), up("K", "KeyK"), up(...SHIFT)], "Ctrl + Shift + K", true],
    ["after a key up the next key starts afresh", [down(...CONTROL), down(...SHIFT), down("K", "KeyK"), up("K", "KeyK"), down("J", "KeyJ")], "J", false],
    ["Tab records nothing", [down(...CONTROL), down("Tab", "Tab")], "Ctrl", false],
    ["Escape empties the recording", [down(...CONTROL), down(...SHIFT), down("K", "KeyK"), down("Escape", "Escape")], "Set Tessaron Shortcut", false],
    ["Escape empties the held keys too", [down(...CONTROL), down("Escape", "Escape"), down("K", "KeyK")], "K", false],
    ["focus loss clears an unconfirmed recording", [down(...CONTROL), down("K", "KeyK"), up("K", "KeyK"), ["blur"]], "Set Tessaron Shortcut", false],
    ["focus loss keeps a confirmed recording", [down(...CONTROL), down(...SHIFT), down("K", "KeyK"), ["blur"]], "Ctrl + Shift + K", true],
  ];
  it.each(cases)("%s", (_name, steps, shown, confirmed) => {
    render(<Field />);
    const field = screen.getByLabelText("Keyboard shortcut");
    act(() => field.focus());
    for (const step of steps) {
      if (step[0] === "blur") fireEvent.blur(field);
      else if (step[0] === "down") fireEvent.keyDown(field, { key: step[1], code: step[2] });
      else fireEvent.keyUp(field, { key: step[1], code: step[2] });
    }
    expect(field).toHaveValue(shown);
    expect(screen.getByTestId("confirmed")).toHaveTextContent(String(confirmed));
  });

  it("suppresses the default action of recorded keys, leaves Tab and Escape theirs", () => {
    render(<Field />);
    const field = screen.getByLabelText("Keyboard shortcut");
    // fireEvent answers false when a handler prevented the default.
    expect(fireEvent.keyDown(field, { key: "k", code: "KeyK" })).toBe(false);
    expect(fireEvent.keyDown(field, { key: "Control", code: "ControlLeft" })).toBe(false);
    expect(fireEvent.keyDown(field, { key: "Tab", code: "Tab" })).toBe(true);
    expect(fireEvent.keyDown(field, { key: "Escape", code: "Escape" })).toBe(true);
  });

  it("is dimmed while it does not have the focus", () => {
    render(<Field />);
    const field = screen.getByLabelText("Keyboard shortcut");
    expect(field).toHaveAttribute("data-focused", "false");
    act(() => field.focus());
    expect(field).toHaveAttribute("data-focused", "true");
    act(() => screen.getByRole("button", { name: "elsewhere" }).focus());
    expect(field).toHaveAttribute("data-focused", "false");
  });
});
