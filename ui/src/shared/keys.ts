// Every key the interface keeps in the web view's local storage, in one
// place. The settings' own keys stand in the registry; the keys here are the
// other stored values, each still read and written by its owner only.
/** The start of each telemetry category's consent key ("tessaron.consent.analytics", ...). */
export const CONSENT_KEY_PREFIX = "tessaron.consent.";

/** While this entry holds "true", the analytics client is never created. */
export const ANALYTICS_OPT_OUT_KEY = "tessaron.analytics.optOut";

/** The version that ran last, for the update event. */
export const LAST_VERSION_KEY = "tessaron.desktop.lastVersion";

/** How the user entered the interface: "account", "local" or none (the entry marker). */
export const ENTRY_KEY = "tessaron.entry";

/** Whether the user skipped the shortcut step of the set-up. */
export const SHORTCUT_SETUP_SKIPPED_KEY = "tessaron.shortcutSetupSkipped";

/**
 * A session token left by an earlier version: read once, taken over into the
 * credential store and removed; never written.
 */
export const LEGACY_SESSION_TOKEN_KEY = "session_token";

// The save-dialog marker is not stored: the desktop host keeps it in memory
// (see createSaveDialogMarker), so a program ended mid-save leaves nothing
// behind that would keep the window from hiding.
