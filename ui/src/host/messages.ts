// Texts of the host contract, the desktop host and the fake host.
import { defineCatalogue } from "../shared/catalogue";

export const hostMessages = defineCatalogue("host", {
  "paste.unavailable": "Automatic paste is unavailable. Copy the item and paste manually.",
  "notice.x11.message": "This needs an X11 session; the desktop session here is not one.",
  "notice.globalShortcut.fallback": "Open the panel from its tray icon.",
  "notice.screenshot.message": "Screenshots need an X11 session.",
  "notice.screenshot.fallback": "Take the screenshot with the system's tool and copy it.",
  "notice.paste.message": "Automatic paste needs the XTEST extension of the X server, which this session does not offer.",
  "notice.paste.fallback": "Copy the item and paste it with Ctrl+V.",
});
