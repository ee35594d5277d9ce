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
  "notice.wayland.shortcut.message": "The compositor does not let programs take a global shortcut.",
  "notice.wayland.shortcut.fallback": "Bind a key in the compositor's settings to start Tessaron: a second start shows the panel.",
  "notice.wayland.screenshot.message": "Screenshots are not offered in this Wayland session.",
  "notice.wayland.paste.message": "The compositor offers no virtual keyboard: automatic paste reaches X11 windows only.",
  "notice.wayland.capture.message": "The compositor offers no clipboard access: only copies made in X11 windows are seen.",
  "notice.wayland.capture.fallback": "Copies from other windows can be added with a drop onto the panel.",
  "notice.wayland.sourceApp.message": "The compositor does not tell which application is in front: copies get no source application.",
  "notice.wayland.sourceApp.fallback": "Copies are kept without their application.",
  "notice.updates.message": "Tessaron can't update itself here: its program file is not yours to replace.",
  "notice.updates.fallback": "Your package manager, or whoever installed Tessaron, keeps it up to date.",
});
