// The settings area's public face: the registry of settings and the other
// stored values, the store with its hooks, the theme rule and the pusher.
export * from "../shared/keys";
export {
  APP_MENU_ICON_NAMES,
  OTHER_RECORDS,
  RECORDS,
  SETTINGS,
  SETTING_NAMES,
  isSettingOffered,
  readStored,
  type AppMenuIcon,
  type AppMenuIconName,
  type EntryMarker,
  type OtherValues,
  type RecordName,
  type Requirement,
  type SettingEntry,
  type SettingName,
  type SettingValues,
  type StoredRecord,
  type StoredValues,
} from "./registry";
export {
  SettingsProvider,
  createSettingsStore,
  sharedSettingsStore,
  useSetting,
  useSettingsStore,
  useStored,
  type SettingsStore,
  type SettingsStoreOptions,
} from "./store";
export { THEME, applyTheme, followTheme, prefersDarkScheme, resolveTheme, type ResolvedTheme, type Theme } from "./theme";
export { SHORTCUT_TOAST_ID, SettingsPusher } from "./pusher";
