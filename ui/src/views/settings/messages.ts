// Texts of the settings page ("settings"): its header and search, every
// section and row with its description, the notices, the website set-up
// dialog, the local MCP dialog, the account rows, the footer and the toasts.
// Texts that name the desktop follow this program's desktop (Ctrl, system
// settings, an X11 session).
import { defineCatalogue } from "../../shared/catalogue";

export const settingsPageMessages = defineCatalogue("settings", {
  "page.back": "Go back",
  "page.title": "App Settings",
  "page.search": "Search settings",
  "page.clearSearch": "Clear settings search",
  "page.tabs": "Settings categories",
  "page.tabGeneral": "General",
  "page.tabEnterprise": "Enterprise",
  "page.noResults": "No settings found.",

  "launch.label": "Launch on startup",
  "launch.description": "Opens Tessaron when you log in to this computer.",
  "launch.approval":
    "Tessaron is set to open at login, but your system needs your approval. Turn it on in your system settings under the applications started at login.",
  "launch.failed": "Couldn't change launch on startup",

  "updates.title": "Updates",
  "updates.label": "Install updates automatically",
  "updates.description": "Checks for and downloads signed updates in the background. You choose when to restart.",
  "updates.unavailable": "Automatic updates are temporarily unavailable.",

  "clipboard.title": "Clipboard Integration",
  "clipboard.integration": "Integrate with system clipboard",
  "clipboard.integrationDescription": "Pauses automatic clipboard capture on this device.",
  "clipboard.unavailable": "System clipboard access is unavailable on this device.",
  "clipboard.sourceApp": "Auto detect source app",
  "clipboard.sourceAppDescription":
    "Records the source app on this device. Tessaron takes the window in front when the copy is made.",
  "clipboard.needsIntegration": "Turn on clipboard integration to use source detection.",
  "clipboard.sourceWebsite": "Auto detect source website",
  "clipboard.sourceWebsiteDescription": "Enable this switch and grant site access in the Tessaron extension.",
  "clipboard.failed": "Couldn't change the clipboard setting. Try again.",
  "autoPaste.label": "Auto paste",
  "autoPaste.description": "Pastes the item you pick into the app you were using.",
  "autoPaste.unavailable": "Auto Paste unavailable",
  "autoPaste.permission":
    "Tessaron needs permission to send Ctrl+V for automatic paste. Allow it in your system settings, then return to Tessaron.",
  "autoPaste.failed": "Couldn't change auto paste",
  "notice.globalShortcut": "Global shortcut",
  "notice.unavailable": "Unavailable",
  "notice.copy": "Clipboard copy",
  "notice.capture": "Clipboard capture",
  "notice.screenshot": "Screenshot",
  "notice.text": "{message} {fallback}",

  "shortcut.title": "App Shortcut",
  "shortcut.apply": "Apply",
  "shortcut.current": "Your shortcut is {shortcut}",

  "privacy.title": "Privacy and AI",
  "privacy.ai": "AI features",
  "privacy.aiTurnOff": "Turn off",
  "privacy.aiReview": "Review and allow",
  "privacy.aiAllowed":
    "Allowed. Your items go to OpenAI when you use AI actions, and after each capture while automatic tagging is on.",
  "privacy.aiNotAllowed": "Not allowed. AI actions stay unavailable until you allow them. OpenAI would receive your items.",
  "privacy.autoTagging": "Auto tag and classify with AI",
  "privacy.autoTaggingDescription": "Tags and classifies each new item with AI while AI features are allowed.",
  "improve.title": "Help Improve Tessaron",
  "improve.analytics": "Share usage analytics linked to your account",
  "improve.errorReporting": "Share crash and error reports",

  "integrations.title": "Integrations",
  "mcp.label": "Tessaron MCP",
  "mcp.configure": "Configure",
  "mcp.dialogTitle": "Tessaron MCP",
  "mcp.run": "Run the local MCP server",
  "mcp.note": "Lets AI tools on this device read and change your saved items. The server runs only while this switch is on.",
  "mcp.failed": "Couldn't change the local MCP server",
  "mcp.configuration": "Configuration for your MCP client",
  "mcp.copy": "Copy",
  "mcp.copied": "Copied",
  "mcp.copyFailed": "Couldn't copy the configuration",
  "mcp.path": "The tessaron command must be on your PATH, and the server runs only while this switch is on.",

  "account.title": "Account",
  "account.yours": "Your Account",
  "account.signIn": "Sign in",
  "account.delete": "Delete Account",
  "account.signOut": "Sign Out",

  "windowManager.title": "Window Managers",
  "windowManager.text":
    "Configure Tessaron to work with your window manager, such as i3, sway or Hyprland. Tessaron never edits or reloads your window-manager configuration.",
  "windowManager.show": "Show me how",

  "appearance.title": "Appearance",
  "appearance.theme": "Theme",
  "appearance.dark": "Dark",
  "appearance.system": "System",
  "appearance.light": "Light",
  "appearance.appMenuIcon": "App menu icon",

  "footer.credit": "Made by the Tessaron team",
  "footer.website": "Visit App Website",
  "footer.separator": " • ",
  "footer.year": " 2026",
  "footer.reset": "Reset App",

  "website.title": "Set up source website detection",
  "website.text":
    "Install the Tessaron browser extension, open its settings, and allow site access. The extension reports its status automatically.",
  "website.connected": "Extension connected",
  "website.siteAccess": "Site access allowed",
  "website.ready": "Website detection ready",
  "website.step": "{label} — {state}",
  "website.verified": "Verified",
  "website.waiting": "Waiting",
  "website.notice": "Detection turns on automatically when all steps are verified.",
  "website.failed": "Couldn't verify or change the setting. Try again.",
  "website.close": "Close",
});

export type SettingsPageKey = keyof typeof settingsPageMessages.messages & string;
