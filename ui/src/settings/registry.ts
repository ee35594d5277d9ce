// The settings registry: the user's settings with their storage keys,
// defaults, value rules and read timing, the other values the interface
// stores beside them, and the rule that decides whether a host offers a
// setting. Every value is kept as its JSON text under its key.
import { isOn, isShortcutCapable, type CapabilityName } from "../host/capabilities";
import { AUTO_PASTE_KEY, SHORTCUT_KEY } from "../host/desktop";
import { ENTRY_KEY, SHORTCUT_SETUP_SKIPPED_KEY } from "../shared/keys";
import { prefersDarkScheme, THEME, type Theme } from "./theme";

export const APP_MENU_ICON_NAMES = ["tessaron", "folder", "briefcase", "code", "book-open", "star", "heart"] as const;
export type AppMenuIconName = (typeof APP_MENU_ICON_NAMES)[number];

/** The face of the app menu button: a built-in icon or one the user chose. */
export type AppMenuIcon = { kind: "builtin"; name: AppMenuIconName } | { kind: "custom"; dataUrl: string };

/** How the user entered the interface; null is no marker. */
export type EntryMarker = "account" | "local" | null;

export interface SettingValues {
  theme: Theme;
  autoStart: boolean;
  autoUpdate: boolean;
  autoPaste: boolean;
  clipboardIntegration: boolean;
  sourceWebsite: boolean;
  autoTagging: boolean;
  /** A shortcut text as stored; it need not follow the grammar (the pusher checks). */
  shortcut: string | null;
  sourceAttribution: boolean;
  appMenuIcon: AppMenuIcon;
}

/** Values kept beside the settings: stored ones, and the version, which lives in memory only. */
export interface OtherValues {
  entry: EntryMarker;
  shortcutSetupSkipped: boolean;
  /** The program's version as the host reported it; null until read. */
  interfaceVersion: string | null;
}

export type StoredValues = SettingValues & OtherValues;
export type SettingName = keyof SettingValues;
export type RecordName = keyof StoredValues;

/** What a host must have for a setting to be offered. */
export type Requirement = { kind: "none" } | { kind: "shortcut" } | { kind: "capability"; name: CapabilityName };

/** What a default may depend on: the system's colour scheme at load. */
export interface DefaultContext {
  prefersDark: boolean;
}

export interface StoredRecord<T> {
  /** The local-storage key; null for a value kept in memory only. */
  key: string | null;
  /** Read when the store is created, or at its first read. */
  read: "load" | "first-use";
  defaultValue(context: DefaultContext): T;
  /** Whether a parsed JSON value is one of the record's values. */
  accepts(value: unknown): value is T;
}

export interface SettingEntry<T> extends StoredRecord<T> {
  key: string;
  scope: "device";
  requirement: Requirement;
  /** Whether the setting may one day follow the user across devices. */
  syncCandidate: boolean;
}

const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";

function isTheme(value: unknown): value is Theme {
  return value === THEME.light || value === THEME.dark || value === THEME.system;
}

function isAppMenuIcon(value: unknown): value is AppMenuIcon {
  if (typeof value !== "object" || value === null) return false;
  const icon = value as Record<string, unknown>;
  if (icon.kind === "builtin") return (APP_MENU_ICON_NAMES as readonly unknown[]).includes(icon.name);
  return icon.kind === "custom" && typeof icon.dataUrl === "string";
}

const NONE: Requirement = { kind: "none" };
const needs = (name: CapabilityName): Requirement => ({ kind: "capability", name });

function flag(key: string, fallback: boolean, read: "load" | "first-use", requirement: Requirement): SettingEntry<boolean> {
  return { key, read, scope: "device", requirement, syncCandidate: false, defaultValue: () => fallback, accepts: isBoolean };
}

/** The ten settings, in the registry's order. */
export const SETTINGS: { readonly [N in SettingName]: SettingEntry<SettingValues[N]> } = {
  theme: {
    key: "theme",
    read: "first-use",
    scope: "device",
    requirement: NONE,
    syncCandidate: true,
    defaultValue: ({ prefersDark }) => (prefersDark ? THEME.dark : THEME.light),
    accepts: isTheme,
  },
  autoStart: flag("auto_start", true, "first-use", needs("autoStart")),
  autoUpdate: flag("auto_update", true, "load", needs("appAutoUpdate")),
  autoPaste: flag(AUTO_PASTE_KEY, true, "first-use", needs("autoPaste")),
  clipboardIntegration: flag("clipboard_integration_enabled", true, "load", needs("clipboardCapture")),
  sourceWebsite: flag("source_website_enabled", false, "load", needs("clipboardCapture")),
  autoTagging: flag("auto_tagging", true, "first-use", NONE),
  shortcut: {
    key: SHORTCUT_KEY,
    read: "load",
    scope: "device",
    requirement: { kind: "shortcut" },
    syncCandidate: false,
    defaultValue: () => null,
    accepts: (value): value is string | null => value === null || typeof value === "string",
  },
  sourceAttribution: flag("source_attribution_enabled", false, "load", needs("sourceAttribution")),
  appMenuIcon: {
    key: "app_menu_icon",
    read: "load",
    scope: "device",
    requirement: NONE,
    syncCandidate: false,
    defaultValue: () => ({ kind: "builtin", name: "tessaron" }),
    accepts: isAppMenuIcon,
  },
};

export const SETTING_NAMES = Object.keys(SETTINGS) as SettingName[];

export const OTHER_RECORDS: { readonly [N in keyof OtherValues]: StoredRecord<OtherValues[N]> } = {
  entry: {
    key: ENTRY_KEY,
    read: "load",
    defaultValue: () => null,
    accepts: (value): value is EntryMarker => value === "account" || value === "local" || value === null,
  },
  shortcutSetupSkipped: {
    key: SHORTCUT_SETUP_SKIPPED_KEY,
    read: "load",
    defaultValue: () => false,
    accepts: isBoolean,
  },
  interfaceVersion: {
    key: null,
    read: "load",
    defaultValue: () => null,
    accepts: (value): value is string | null => value === null || (typeof value === "string" && value !== ""),
  },
};

export const RECORDS: { readonly [N in RecordName]: StoredRecord<StoredValues[N]> } = { ...SETTINGS, ...OTHER_RECORDS };

/** Whether a host with these capabilities offers the setting. */
export function isSettingOffered(name: SettingName, capabilities: unknown): boolean {
  const requirement = SETTINGS[name].requirement;
  switch (requirement.kind) {
    case "none":
      return true;
    case "shortcut":
      return isShortcutCapable(capabilities);
    case "capability":
      return isOn(capabilities, requirement.name);
  }
}

/**
 * A stored text as the record's value: a missing key, unparsable JSON or a
 * value of the wrong kind gives the default.
 */
export function decodeStored<T>(record: StoredRecord<T>, text: string | null, context: DefaultContext): T {
  if (text === null) return record.defaultValue(context);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return record.defaultValue(context);
  }
  return record.accepts(value) ? value : record.defaultValue(context);
}

/** Reads one record straight from storage, past any in-memory copy; unreadable storage gives the default. */
export function readStored<N extends RecordName>(
  name: N,
  storage: Pick<Storage, "getItem"> | null | undefined,
  context: DefaultContext = { prefersDark: prefersDarkScheme() },
): StoredValues[N] {
  const record: StoredRecord<StoredValues[N]> = RECORDS[name];
  let text: string | null = null;
  try {
    if (record.key !== null && storage) text = storage.getItem(record.key);
  } catch {
    text = null;
  }
  return decodeStored(record, text, context);
}
