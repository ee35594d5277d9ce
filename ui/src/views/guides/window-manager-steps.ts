// The window-manager guide's steps: for each manager of this desktop the
// lines the user adds to its configuration and the command that reloads it,
// with the rule matching the program's own window: its class (the
// application's name) and, for a native Wayland window, its application id
// (the application's identifier, which names its launcher entry); and, for
// the Wayland compositors, the key binding that starts the program, which
// shows the running program's panel. The program only shows and copies these; it
// never edits a manager's configuration. Also the check that a name is safe
// to write into them.
import { WINDOW_MANAGERS, type WindowManager } from "../../shared/paths";

export { WINDOW_MANAGERS, type WindowManager };

/** Each manager's display name, in the guide's order. */
export const MANAGER_NAMES: Readonly<Record<WindowManager, string>> = {
  i3: "i3",
  sway: "sway",
  hyprland: "Hyprland",
};

/** How a step's text is used: lines for a file, or a command to run. */
export type StepKind = "file" | "command";

export interface GuideStep {
  kind: StepKind;
  /** The exact lines to copy, joined by newlines. */
  text: string;
  /** The file the lines go into. */
  path?: string;
}

/** The application's identifier (bundle id) and name, as the platform reports them. */
export interface AppIdentifiers {
  identifier: string;
  name: string;
}

const USABLE_IDENTIFIER = /^[A-Za-z0-9][A-Za-z0-9 ._-]{0,127}$/;

/** Whether an identifier or name may be written into a step: a letter or digit, then at most 127 of letters, digits, space, ".", "_", "-". */
export function isUsableIdentifier(value: unknown): value is string {
  return typeof value === "string" && USABLE_IDENTIFIER.test(value);
}

const command = (text: string): GuideStep => ({ kind: "command", text });
const file = (path: string, ...lines: string[]): GuideStep => ({ kind: "file", path, text: lines.join("\n") });

// Where each manager reads its configuration by default.
const I3_CONFIG = "~/.config/i3/config";
const SWAY_CONFIG = "~/.config/sway/config";
const HYPRLAND_CONFIG = "~/.config/hypr/hyprland.conf";

/** The installed program's command: a second start shows the running program's panel. */
const PROGRAM = "tessaron";

/** A name as a regular expression that matches exactly it. */
const exactly = (name: string) => `^${name.replaceAll(".", "\\.")}$`;

/**
 * The chosen manager's steps, for the application's identifiers
 * (`identifiers` null when they could not be read). The window's class is
 * the application's name; without a usable name there are no steps, and the
 * guide cannot be shown.
 */
export function guideSteps(manager: WindowManager, identifiers: AppIdentifiers | null): GuideStep[] {
  if (identifiers === null || !isUsableIdentifier(identifiers.name) || !isUsableIdentifier(identifiers.identifier)) return [];
  const windowClass = exactly(identifiers.name);
  const appId = exactly(identifiers.identifier);
  switch (manager) {
    case "i3":
      return [file(I3_CONFIG, `for_window [class="${windowClass}"] floating enable, sticky enable`), command("i3-msg reload")];
    case "sway":
      return [
        file(
          SWAY_CONFIG,
          `for_window [class="${windowClass}"] floating enable, sticky enable`,
          `for_window [app_id="${appId}"] floating enable, sticky enable`,
          `bindsym $mod+Shift+v exec ${PROGRAM}`,
        ),
        command("swaymsg reload"),
      ];
    case "hyprland": {
      const either = `^(${windowClass.slice(1, -1)}|${appId.slice(1, -1)})$`;
      return [
        file(HYPRLAND_CONFIG, `windowrule = float, pin, class:${either}`),
        file(HYPRLAND_CONFIG, `windowrule = match:class ${either}, float on, pin on`),
        file(HYPRLAND_CONFIG, `hl.window_rule({ match = { class = "${either}" }, float = true, pin = true })`),
        file(HYPRLAND_CONFIG, `bind = SUPER SHIFT, V, exec, ${PROGRAM}`),
        command("hyprctl reload"),
      ];
    }
  }
}
