// The capability set a host declares: twenty names in a fixed order, each on
// only when the host's value is exactly true, and the ports each one needs.

export const CAPABILITY_NAMES = [
  "clipboardCapture",
  "sourceAttribution",
  "paste",
  "copy",
  "fileDropIn",
  "appUpdates",
  "appAutoUpdate",
  "nativeTextDragOut",
  "fileDragOut",
  "copyOriginalFormats",
  "saveToFile",
  "screenshot",
  "globalShortcut",
  "inPageShortcut",
  "autoStart",
  "autoPaste",
  "windowHiding",
  "aiActions",
  "localMcp",
  "windowManagerGuide",
] as const;

export type CapabilityName = (typeof CAPABILITY_NAMES)[number];

export type Capabilities = Readonly<Record<CapabilityName, boolean>>;

/** Ports (a dotted name is a member of a port) that a declared capability needs. */
export const REQUIRED_PORTS: Readonly<Record<CapabilityName, readonly string[]>> = {
  clipboardCapture: ["clipboard.captures", "assetUploads"],
  sourceAttribution: ["clipboardSettings"],
  paste: ["clipboard.paste"],
  copy: ["clipboard.copy"],
  fileDropIn: ["clipboard.captures", "assetUploads"],
  appUpdates: ["appInfo.downloadURL", "urls.openUrl"],
  appAutoUpdate: ["autoUpdate"],
  nativeTextDragOut: ["clipboard.dragText"],
  fileDragOut: ["clipboard.dragFiles"],
  copyOriginalFormats: ["clipboard.copy"],
  saveToFile: ["clipboard.saveToFile"],
  screenshot: ["screenshot"],
  globalShortcut: ["shortcuts"],
  inPageShortcut: ["shortcuts"],
  autoStart: ["systemPreferences"],
  autoPaste: ["systemPreferences"],
  windowHiding: ["window"],
  aiActions: [],
  localMcp: ["localMcp"],
  windowManagerGuide: [],
};

/** Whether a capability is on: only an exact true counts. */
export function isOn(capabilities: unknown, name: CapabilityName): boolean {
  if (typeof capabilities !== "object" || capabilities === null) return false;
  return (capabilities as Record<string, unknown>)[name] === true;
}

export function isShortcutCapable(capabilities: unknown): boolean {
  return isOn(capabilities, "globalShortcut") || isOn(capabilities, "inPageShortcut");
}

/** An immutable record with one boolean per name, in the fixed order. */
export function capabilityRecord(values: Partial<Record<CapabilityName, boolean>>): Capabilities {
  const record = {} as Record<CapabilityName, boolean>;
  for (const name of CAPABILITY_NAMES) record[name] = values[name] === true;
  return Object.freeze(record);
}
