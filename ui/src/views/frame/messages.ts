// Texts of the frame: the skip link, the title bar and its app menu, the
// screenshot failures, the routes' not-found and error views, and the
// reset-app and sync-mismatch dialogs ("ui").
import { defineCatalogue } from "../../shared/catalogue";

export const frameMessages = defineCatalogue("ui", {
  "frame.skipToContent": "Skip to main content",
  "titleBar.appMenu": "App menu",
  "titleBar.enterprise": "Enterprise",
  "titleBar.createItem": "Create new Item",
  "titleBar.screenshot": "Screenshot",
  "menu.settings": "App settings",
  "menu.reportBug": "Report a bug",
  "menu.requestFeature": "Request a feature",
  "screenshot.accessNeeded":
    "Tessaron needs Screen Recording permission to take screenshots. Allow it under system settings, Privacy & Security, Screen Recording, then restart Tessaron.",
  "screenshot.systemTooOld": "Screenshots need an X11 session.",
  "screenshot.failed": "Couldn't take a screenshot",
  "route.notFound": "Not Found",
  "route.error": "Something went wrong!",
  "route.showError": "Show Error",
  "route.hideError": "Hide Error",
  "route.backToHistory": "Back to the history",
  "resetApp.title": "Reset App",
  "resetApp.message":
    "This will sign you out and delete all data stored on this device, including app settings, keyboard shortcuts, and locally saved items. Cloud data will not be deleted. This cannot be undone.",
  "resetApp.cancel": "Cancel",
  "resetApp.confirm": "Reset Local Data",
  "syncMismatch.message":
    "These items on this device belong to another account. Replacing them removes them from this device and brings in this account's items instead.",
  "syncMismatch.keep": "Keep them here",
  "syncMismatch.replace": "Replace items",
});
