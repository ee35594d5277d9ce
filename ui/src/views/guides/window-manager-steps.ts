// The window-manager guide's steps: for each manager the lines the user adds
// to its configuration or the commands to run, filled in from the
// application's identifier and name where a manager matches on them. The
// program only shows and copies these; it never edits a manager's
// configuration. Also the shell quoting of the commands built from
// arguments, and the check that an identifier is safe to write into them.
import { WINDOW_MANAGERS, type WindowManager } from "../../shared/paths";

export { WINDOW_MANAGERS, type WindowManager };

/** Each manager's display name, in the guide's order. */
export const MANAGER_NAMES: Readonly<Record<WindowManager, string>> = {
  aerospace: "AeroSpace",
  yabai: "yabai",
  i3: "i3",
  sway: "sway",
  hyprland: "Hyprland",
  glazewm: "GlazeWM",
  komorebi: "komorebi",
};

/**
 * How a step's text is used: lines for a file, one line inside an existing
 * list (at its end or as its first item), or a command to run.
 */
export type StepKind = "file" | "entry" | "entryFirst" | "command";

export interface GuideStep {
  kind: StepKind;
  /** The exact lines to copy, joined by newlines. */
  text: string;
  /** The file the lines go into, when the guide can name it. */
  path?: string;
  /** The text holds a value in angle brackets that the user replaces. */
  placeholder: boolean;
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

const SHELL_SAFE = /^[A-Za-z0-9_@%+=:,./-]+$/;

/**
 * One argument as a POSIX shell reads it back unchanged: as it stands when
 * made only of safe characters, else in single quotes, each quote inside
 * written as '\''. An empty argument is '' so that it still counts.
 */
export function shellQuote(argument: string): string {
  if (SHELL_SAFE.test(argument)) return argument;
  return `'${argument.replaceAll("'", `'\\''`)}'`;
}

/** A command line from its arguments, each quoted, joined by one space. */
export function shellCommand(args: readonly string[]): string {
  return args.map(shellQuote).join(" ");
}

const command = (text: string): GuideStep => ({ kind: "command", text, placeholder: false });
const fileWithPlaceholder = (...lines: string[]): GuideStep => ({ kind: "file", text: lines.join("\n"), placeholder: true });

const FIXED_STEPS: Readonly<Partial<Record<WindowManager, readonly GuideStep[]>>> = {
  i3: [
    command("xprop WM_CLASS"),
    fileWithPlaceholder('for_window [class="^<window-class>$"] floating enable, sticky enable'),
    command("i3-msg reload"),
  ],
  sway: [
    command("swaymsg -t get_tree"),
    fileWithPlaceholder('for_window [app_id="^<app-id>$"] floating enable, sticky enable'),
    command("swaymsg reload"),
  ],
  hyprland: [
    command("hyprctl clients"),
    fileWithPlaceholder("windowrule = float, pin, class:^<window-class>$"),
    fileWithPlaceholder("windowrule = match:class ^<window-class>$, float on, pin on"),
    fileWithPlaceholder('hl.window_rule({ match = { class = "^<window-class>$" }, float = true, pin = true })'),
    command("hyprctl reload"),
  ],
  glazewm: [
    command("glazewm query windows"),
    fileWithPlaceholder(
      "window_rules:",
      '  - commands: ["set-floating"]',
      "    match:",
      '      - window_process: { equals: "<process-name>" }',
    ),
    fileWithPlaceholder("window_rules:", '  - command: "set floating"', '    match_process_name: "<process-name>"'),
    command("glazewm command wm-reload-config"),
  ],
  komorebi: [
    command("tasklist"),
    { kind: "entry", text: '{ "kind": "Exe", "id": "<exe>", "matching_strategy": "Equals" }', placeholder: true },
  ],
};

const AEROSPACE_CONFIG = "your AeroSpace config (usually ~/.aerospace.toml)";

function aerospaceSteps(bundleId: string): GuideStep[] {
  return [
    {
      kind: "file",
      path: AEROSPACE_CONFIG,
      placeholder: false,
      text: [
        "# Put this block before any other [[on-window-detected]] blocks.",
        "[[on-window-detected]]",
        `if.app-id = '${bundleId}'`,
        "run = 'layout floating'",
      ].join("\n"),
    },
    { kind: "entryFirst", path: AEROSPACE_CONFIG, placeholder: false, text: `{ if.app-id = '${bundleId}', run = 'layout floating' },` },
    command(shellCommand(["aerospace", "reload-config"])),
    command(shellCommand(["aerospace", "list-windows", "--all", "--format", "%{app-bundle-id} | %{window-layout}"])),
  ];
}

function yabaiSteps(name: string | null): GuideStep[] {
  if (name === null)
    return [command(shellCommand(["yabai", "-m", "query", "--windows"])), fileWithPlaceholder("yabai -m rule --add app='^<app-name>$' manage=off")];
  const pattern = `^${name.replaceAll(".", "\\.")}$`;
  return [
    { kind: "file", text: `yabai -m rule --add app='${pattern}' manage=off`, placeholder: false },
    command(shellCommand(["yabai", "-m", "rule", "--add", `app=${pattern}`, "manage=off"])),
  ];
}

/**
 * The chosen manager's steps. The managers that match on the application's
 * own identifiers need them read (`identifiers` null when they could not
 * be): AeroSpace also needs a usable bundle id, yabai without a usable name
 * gets steps with a placeholder. No steps means the guide cannot be shown.
 */
export function guideSteps(manager: WindowManager, identifiers: AppIdentifiers | null): GuideStep[] {
  const fixed = FIXED_STEPS[manager];
  if (fixed) return fixed.map((step) => ({ ...step }));
  if (identifiers === null) return [];
  if (manager === "aerospace") return isUsableIdentifier(identifiers.identifier) ? aerospaceSteps(identifiers.identifier) : [];
  return yabaiSteps(isUsableIdentifier(identifiers.name) ? identifiers.name : null);
}
