// Texts of the set-up page: choosing the global shortcut and trying it.
import { defineCatalogue } from "../../shared/catalogue";

export const setupMessages = defineCatalogue("setup", {
  "choose.title": "Set it up!",
  "choose.text": "Choose a keyboard shortcut for accessing your items. You can also set one later in Settings.",
  "choose.invalid": "Invalid shortcut!",
  "choose.continue": "Continue",
  "choose.skip": "Skip for now",
  "test.title": "Test your Shortcut!",
  "test.titleWorks": "Your shortcut works!",
  "test.yourShortcut": "Your shortcut is",
  "test.press": "To see your saved items, press the shortcut.",
  "test.works": "Awesome! Now you can use it to access your saved items.",
  "test.start": "Start using Tessaron",
  "test.back": "Go Back",
});
