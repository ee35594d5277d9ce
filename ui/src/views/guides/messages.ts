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
  "windowManagerOffer.manual.step.command": "Run this command.",
  "windowManagerOffer.manual.step.defaultPath": "your window manager config file",
  "windowManagerOffer.manual.step.code": "Instructions for step {step}",
  "windowManagerOffer.manual.step.copy": "Copy",
  "windowManagerOffer.manual.step.copyLabel": "Copy step {step}",
  "windowManagerOffer.manual.step.copied": "Copied",
  "windowManagerOffer.manual.step.copyFailed": "Couldn't copy. Select the text and copy it yourself.",
  "windowManagerOffer.manual.guide.limits":
    "{manager, select, " +
    "i3 {The rule matches Tessaron's window by its class, so you need not look it up. Add it to your i3 config, then reload; the panel floats the next time it opens.} " +
    "sway {The first rule matches Tessaron through XWayland, the second as a native Wayland window; keep both. Add them to your sway config, then reload.} " +
    "hyprland {These are alternatives, not consecutive edits: use only the rule syntax your installed Hyprland version supports (class:, match:class, or Lua). Each matches Tessaron's window as an X11 and as a Wayland client. Add the matching rule to your config before reloading.} " +
    "other {}}",
});
