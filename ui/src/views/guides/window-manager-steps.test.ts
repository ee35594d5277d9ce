// The guide's steps as text: the identifier check, and every manager's
// steps for a sample name, byte for byte, the name's dots escaped.
import { describe, expect, it } from "vitest";
import { guideSteps, isUsableIdentifier, type GuideStep } from "./window-manager-steps";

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
const command = (text: string): GuideStep => ({ kind: "command", text });
const file = (path: string, text: string): GuideStep => ({ kind: "file", path, text });

describe("each manager's steps", () => {
  it.each<[string, Parameters<typeof guideSteps>[0], GuideStep[]]>([
    [
      "i3 matches the window's class",
      "i3",
      [file("~/.config/i3/config", 'for_window [class="^Tessaron\\.Beta$"] floating enable, sticky enable'), command("i3-msg reload")],
    ],
    [
      "sway matches the class through XWayland and the application id of a Wayland window",
      "sway",
      [
        file(
          "~/.config/sway/config",
          'for_window [class="^Tessaron\\.Beta$"] floating enable, sticky enable\n' +
            'for_window [app_id="^app\\.tessaron\\.desktop$"] floating enable, sticky enable\n' +
            "bindsym $mod+Shift+v exec tessaron",
        ),
        command("swaymsg reload"),
      ],
    ],
    [
      "hyprland's three syntaxes match either",
      "hyprland",
      [
        file("~/.config/hypr/hyprland.conf", "windowrule = float, pin, class:^(Tessaron\\.Beta|app\\.tessaron\\.desktop)$"),
        file("~/.config/hypr/hyprland.conf", "windowrule = match:class ^(Tessaron\\.Beta|app\\.tessaron\\.desktop)$, float on, pin on"),
        file(
          "~/.config/hypr/hyprland.conf",
          'hl.window_rule({ match = { class = "^(Tessaron\\.Beta|app\\.tessaron\\.desktop)$" }, float = true, pin = true })',
        ),
        file("~/.config/hypr/hyprland.conf", "bind = SUPER SHIFT, V, exec, tessaron"),
        command("hyprctl reload"),
      ],
    ],
  ])("%s", (_, manager, steps) => {
    expect(guideSteps(manager, SAMPLE)).toEqual(steps);
  });

  it("no step asks the user to look the window up", () => {
    for (const manager of ["i3", "sway", "hyprland"] as const)
      for (const step of guideSteps(manager, { ...SAMPLE, name: "Tessaron" })) {
        expect(step.text).not.toMatch(/xprop|get_tree|hyprctl clients|</);
      }
  });

  it.each([
    ["without identifiers", null],
    ["with a name of 129 characters", { ...SAMPLE, name: "a".repeat(129) }],
    ["with a name starting with a dot", { ...SAMPLE, name: ".tessaron" }],
    ["with a quote in the name", { ...SAMPLE, name: 'Tess"] kill' }],
  ] as const)("%s there are no steps", (_, identifiers) => {
    for (const manager of ["i3", "sway", "hyprland"] as const) expect(guideSteps(manager, identifiers)).toEqual([]);
  });

  it("a caller's change to a step leaves the next guide's steps alone", () => {
    guideSteps("i3", SAMPLE)[0]!.text = "changed";
    expect(guideSteps("i3", SAMPLE)[0]!.text).toContain("for_window");
  });
});
