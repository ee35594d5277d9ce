// Texts of the automatic updates: the update banner and the failure toasts
// (catalogue "history").
import { defineCatalogue } from "../shared/catalogue";

export const autoUpdateMessages = defineCatalogue("history", {
  "autoUpdate.title": "Tessaron {version}",
  "autoUpdate.downloading": "Downloading Tessaron {version}… {percent}%",
  "autoUpdate.downloadingUnknown": "Downloading Tessaron {version}…",
  "autoUpdate.progress": "Update download progress",
  "autoUpdate.readyTitle": "Tessaron {version} is ready",
  "autoUpdate.readyMessage": "Restart to finish installing. Tessaron keeps working until you do.",
  "autoUpdate.restart": "Restart and update",
  "autoUpdate.later": "Later",
  "autoUpdate.installing": "Installing Tessaron {version}…",
  "autoUpdate.downloadFailed": "Couldn't download the update. Tessaron will try again later.",
  "autoUpdate.installFailed": "Couldn't finish the update. Quit and reopen Tessaron, then try again.",
});
