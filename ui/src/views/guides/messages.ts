// Texts of the hiding notice ("desktop") and of the window-manager guide
// ("uikit"): the choose screen, the guide screen, each step's instruction by
// kind, the copy statuses and each manager's limits note.
import { defineCatalogue } from "../../shared/catalogue";

export const hidingMessages = defineCatalogue("desktop", {
  "hiding.title": "Tessaron is running! 🥳",
  "hiding.hide": "We are going to hide the window for you.",
  "hiding.show": "You can always show it again by pressing the shortcut.",
});

export const windowManagerMessages = defineCatalogue("uikit", {
  "windowManagerOffer.manual.choose.title": "Set up your window manager yourself",
  "windowManagerOffer.manual.choose.text":
    "Tessaron leaves window-manager configuration in your hands. Choose yours to see the manual steps.",
  "windowManagerOffer.manual.choose.failed":
    "Tessaron couldn't write the steps for this window manager from its app details. Restart Tessaron and try again.",
  "windowManagerOffer.manual.choose.manager": "Set up for {manager}",
  "windowManagerOffer.manual.back": "Back",
  "windowManagerOffer.manual.guide.title": "Set up {manager} yourself.",
  "windowManagerOffer.manual.guide.text":
    "Follow these steps, then confirm when you have finished. Tessaron will not change your settings for you.",
  "windowManagerOffer.manual.guide.done": "I've done this",
  "windowManagerOffer.manual.guide.steps": "Steps",
  "windowManagerOffer.manual.step.file": "Add these lines to {path}.",
  "windowManagerOffer.manual.step.entry": "Add this line inside the existing list in {path}, before its closing bracket.",
  "windowManagerOffer.manual.step.entryFirst": "Add this line as the first item inside the existing list in {path}.",
  "windowManagerOffer.manual.step.command": "Run this command.",
  "windowManagerOffer.manual.step.defaultPath": "your window manager config file",
  "windowManagerOffer.manual.step.placeholder": "Replace the placeholder with the value from the command's output.",
  "windowManagerOffer.manual.step.code": "Instructions for step {step}",
  "windowManagerOffer.manual.step.copy": "Copy",
  "windowManagerOffer.manual.step.copyLabel": "Copy step {step}",
  "windowManagerOffer.manual.step.copied": "Copied",
  "windowManagerOffer.manual.step.copyFailed": "Couldn't copy. Select the text and copy it yourself.",
  "windowManagerOffer.manual.guide.limits":
    "{manager, select, " +
    "aerospace {Use only one of the two snippets, not both: add the block when your config has no on-window-detected key or already uses [[on-window-detected]] blocks, and add the single entry as the first item when it uses an on-window-detected = [ ... ] list. AeroSpace reads ~/.aerospace.toml and the config in the XDG config directory, usually ~/.config/aerospace/aerospace.toml, and reports the ambiguity if both exist, so put the rule in the file it reads. Put the rule before your other callbacks because AeroSpace stops at the first matching callback; if a Tessaron callback already exists, merge layout floating into it when you need its other commands. Fix any error that reload-config prints, because the old config stays active. The rule applies only to windows opened after a successful reload, so quit and reopen Tessaron. The last command lists every window with its layout, so a listed Tessaron window that does not say floating means the rule did not run, and a rejected format means your version is older, in which case run aerospace list-windows --all. If no Tessaron line appears while the panel is visible, AeroSpace is not managing it (it can treat the panel as an unmanaged popup), so the rule has no effect there and the panel is already outside tiling. Floating never makes a managed window follow you across AeroSpace workspaces.} " +
    "yabai {This rule stops yabai from tiling Tessaron. It doesn't show Tessaron on every space: that needs yabai's sticky option, which requires System Integrity Protection to be partly disabled.} " +
    "i3 {Run xprop and click Tessaron to read its actual WM_CLASS. Replace the placeholder with that value, escaping regex characters such as dots. Add the rule to your i3 config, then reload.} " +
    "sway {Find Tessaron's app_id in the tree output. Replace the placeholder with that value, escaping regex characters such as dots. Add the rule to your sway config, then reload.} " +
    "hyprland {These are alternatives, not consecutive edits: use only the rule syntax your installed Hyprland version supports (class:, match:class, or Lua). Read Tessaron's actual class from hyprctl clients, escape regex characters, and add the matching rule to your config before reloading.} " +
    "glazewm {Use the first YAML example for GlazeWM v3 or the second for v2, not both. Add the entry to the existing window_rules list instead of creating a duplicate key. Read Tessaron's process name from the query output. Floating does not make the window visible on every workspace.} " +
    "komorebi {Find Tessaron's executable image name in tasklist, then add the entry to the floating_applications array in your komorebi JSON config. Keep the JSON valid and reload your configuration through komorebi. This guide does not enable visibility on every workspace.} " +
    "other {}}",
});
