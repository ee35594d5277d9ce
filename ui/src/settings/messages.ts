// Texts of the user's settings, their push to the native side and the
// shortcut recorder.
import { defineCatalogue } from "../shared/catalogue";

export const settingsMessages = defineCatalogue("settings", {
  "toast.shortcutUnsupported": "Your saved shortcut is no longer supported. Set it again in Settings.",
  "toast.shortcutRegisterFailed":
    "Tessaron couldn't register your shortcut. It may be in use by another app. Choose another shortcut in Settings.",
  "toast.shortcutRejected": "Couldn't set this shortcut. Try a different key combination.",
  "recorder.label": "Keyboard shortcut",
  "recorder.placeholder": "Set Tessaron Shortcut",
});
