// The guide's steps as text: shell quoting, the identifier check, and every
// manager's steps for a sample identifier and name, byte for byte.
import { describe, expect, it } from "vitest";
import { guideSteps, isUsableIdentifier, shellCommand, shellQuote, type GuideStep } from "./window-manager-steps";

describe("shell quoting", () => {
  it.each([
    ["plain words and the safe punctuation stay as they are", "a-Z_0.9@%+=:,/", "a-Z_0.9@%+=:,/"],
    ["a space is quoted", "two words", "'two words'"],
    ["a single quote closes, escapes and reopens", "it's", "'it'\\''s'"],
    ["only quotes", "''", "''\\'''\\'''"],
    ["shell characters are quoted", "^a$|b;c&d`e`", "'^a$|b;c&d`e`'"],
    ["a backslash is quoted, not doubled", "a\\.b", "'a\\.b'"],
    ["braces and a percent sign together", "%{app-bundle-id}", "'%{app-bundle-id}'"],
    ["an empty argument still counts", "", "''"],
    ["a letter outside ASCII is quoted", "café", "'café'"],
  ])("%s", (_, argument, quoted) => {
    expect(shellQuote(argument)).toBe(quoted);
  });

  it("joins the quoted arguments with one space", () => {
    expect(shellCommand(["echo", "a b", "c"])).toBe("echo 'a b' c");
  });
});

describe("usable identifiers", () => {
  it.each([
    ["app.tessaron.desktop", true],
    ["Tessaron", true],
    ["7 Tessaron_beta-2.x", true],
    ["a".repeat(128), true],
    ["a".repeat(129), false],
    [".tessaron", false],
    ["-tessaron", false],
    [" Tessaron", false],
    ["", false],
    ["Tess'aron", false],
    ["Tessaron\n", false],
    ["Tessaron$", false],
    ["Téssaron", false],
    [42, false],
    [null, false],
  ])("%j is usable: %s", (value, usable) => {
    expect(isUsableIdentifier(value)).toBe(usable);
  });
});

const SAMPLE = { identifier: "app.tessaron.desktop", name: "Tessaron.Beta" };
const AEROSPACE_CONFIG = "your AeroSpace config (usually ~/.aerospace.toml)";
const command = (text: string): GuideStep => ({ kind: "command", text, placeholder: false });
const file = (text: string): GuideStep => ({ kind: "file", text, placeholder: true });

describe("each manager's steps", () => {
  it.each<[string, Parameters<typeof guideSteps>[0], GuideStep[]]>([
    [
      "i3",
      "i3",
      [command("xprop WM_CLASS"), file('for_window [class="^<window-class>$"] floating enable, sticky enable'), command("i3-msg reload")],
    ],
    [
      "sway",
      "sway",
      [command("swaymsg -t get_tree"), file('for_window [app_id="^<app-id>$"] floating enable, sticky enable'), command("swaymsg reload")],
    ],
    [
      "hyprland",
      "hyprland",
      [
        command("hyprctl clients"),
        file("windowrule = float, pin, class:^<window-class>$"),
        file("windowrule = match:class ^<window-class>$, float on, pin on"),
        file('hl.window_rule({ match = { class = "^<window-class>$" }, float = true, pin = true })'),
        command("hyprctl reload"),
      ],
    ],
    [
      "glazewm, with the lines' leading spaces",
      "glazewm",
      [
        command("glazewm query windows"),
        file('window_rules:\n  - commands: ["set-floating"]\n    match:\n      - window_process: { equals: "<process-name>" }'),
        file('window_rules:\n  - command: "set floating"\n    match_process_name: "<process-name>"'),
        command("glazewm command wm-reload-config"),
      ],
    ],
    ["komorebi", "komorebi", [command("tasklist"), { kind: "entry", text: '{ "kind": "Exe", "id": "<exe>", "matching_strategy": "Equals" }', placeholder: true }]],
    [
      "aerospace, the bundle id in both snippets and only the format argument quoted",
      "aerospace",
      [
        {
          kind: "file",
          path: AEROSPACE_CONFIG,
          placeholder: false,
          text:
            "# Put this block before any other [[on-window-detected]] blocks.\n" +
            "[[on-window-detected]]\n" +
            "if.app-id = 'app.tessaron.desktop'\n" +
            "run = 'layout floating'",
        },
        { kind: "entryFirst", path: AEROSPACE_CONFIG, placeholder: false, text: "{ if.app-id = 'app.tessaron.desktop', run = 'layout floating' }," },
        command("aerospace reload-config"),
        command("aerospace list-windows --all --format '%{app-bundle-id} | %{window-layout}'"),
      ],
    ],
    [
      "yabai, the name's dots escaped; the command quotes app=, the file line keeps its own quotes",
      "yabai",
      [
        { kind: "file", text: "yabai -m rule --add app='^Tessaron\\.Beta$' manage=off", placeholder: false },
        command("yabai -m rule --add 'app=^Tessaron\\.Beta$' manage=off"),
      ],
    ],
  ])("%s", (_, manager, steps) => {
    expect(guideSteps(manager, SAMPLE)).toEqual(steps);
  });

  it("the fixed managers need no identifiers", () => {
    for (const manager of ["i3", "sway", "hyprland", "glazewm", "komorebi"] as const)
      expect(guideSteps(manager, null)).toEqual(guideSteps(manager, SAMPLE));
  });

  it.each([
    ["aerospace without identifiers", "aerospace", null],
    ["yabai without identifiers", "yabai", null],
    ["aerospace with a bundle id of 129 characters", "aerospace", { ...SAMPLE, identifier: "a".repeat(129) }],
    ["aerospace with a bundle id starting with a dot", "aerospace", { ...SAMPLE, identifier: ".tessaron" }],
    ["aerospace with a quote in its bundle id", "aerospace", { ...SAMPLE, identifier: "app'; rm -rf ~" }],
  ] as const)("%s has no steps", (_, manager, identifiers) => {
    expect(guideSteps(manager, identifiers)).toEqual([]);
  });

  it("yabai without a usable name asks for the name from the window list", () => {
    expect(guideSteps("yabai", { ...SAMPLE, name: "Tessaron's" })).toEqual([
      command("yabai -m query --windows"),
      file("yabai -m rule --add app='^<app-name>$' manage=off"),
    ]);
  });

  it("a caller's change to a step leaves the next guide's steps alone", () => {
    guideSteps("i3", null)[0]!.text = "changed";
    expect(guideSteps("i3", null)[0]!.text).toBe("xprop WM_CLASS");
  });
});
