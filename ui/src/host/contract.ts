// The host contract: the record of ports through which the interface reaches
// everything native, with its declared capabilities, and the check that a
// host's declared capabilities have the ports they need.
import type { AuthPort } from "./auth";
import { CAPABILITY_NAMES, REQUIRED_PORTS, isOn, type Capabilities, type CapabilityName } from "./capabilities";
import type {
  SaveToFileArgs,
  SelectClipboardItemArgs,
  StartFileDragArgs,
  StartTextDragArgs,
} from "./generated/commands";
import type {
  CapturedClipboard,
  CaptureFailure,
  CaptureOrigin,
  ClipboardSettingsStatus,
  ClipboardWriteResult,
  ScreenshotFrame,
  SystemAccess,
  UploadSource,
  UploadTicket,
} from "./native";

/** Why a capability is limited on this machine, and what the user can do instead. */
export interface CapabilityNotice {
  status: "limited";
  message: string;
  fallback: string;
}

/** Answers whether an item's asset can be read (fetching it when it can). */
export type AssetCheck = (itemId: string, assetId: string) => Promise<boolean>;

export interface CapturesPort {
  /** Copies come from the native event; drops reach the subscribers directly, marked as such. */
  subscribe(callback: (capture: CapturedClipboard, origin: CaptureOrigin) => void): () => void;
  /** Copies the host could not keep (its disk was full), with the reason to show. */
  subscribeFailures(callback: (failure: CaptureFailure) => void): () => void;
}

/** A replay the caller planned: the content to put on the pasteboard, and its mode. */
export type ReplayRequest = SelectClipboardItemArgs;
/** A save the caller planned: the content, and whether its image or its text is written. */
export type SaveRequest = SaveToFileArgs;
/** A file drag the caller planned: the item and each of its files by path. */
export type FileDragRequest = StartFileDragArgs;
/** A text drag the caller planned: its formats. */
export type TextDragRequest = StartTextDragArgs;
/** The assets a file drag will name, to be brought here before it starts. */
export interface WarmDragRequest {
  itemId: string;
  assetIds: string[];
}

/**
 * The pasteboard and drag operations, each over a record its caller planned
 * from an item. A host without an attached asset check refuses all but the
 * text drag.
 */
export interface ClipboardPort {
  /** Whether the host fetches remote images itself. */
  resolvesImageReferences: boolean;
  /** Answers the native write result (the types the plan left out are the caller's to add). */
  paste(request: ReplayRequest): Promise<ClipboardWriteResult>;
  copy(request: ReplayRequest): Promise<ClipboardWriteResult>;
  saveToFile(request: SaveRequest): Promise<boolean>;
  dragFiles(request: FileDragRequest): Promise<void>;
  /** Runs the asset check on each asset, so that the files are here when the drag starts. */
  warmDrag(request: WarmDragRequest): Promise<void>;
  dragText(request: TextDragRequest): Promise<void>;
  /** Stores everything a drop hands over (files, plain text, HTML, a link). */
  dropTransfer?(content: DataTransfer): Promise<void>;
  /** Stores the dropped files alone, on a host that takes no dropped text. */
  dropFiles?(files: File[]): Promise<void>;
  captures: CapturesPort;
}

/** Where an adopted file lies now: a capture folder, or staging without a capture id. */
export interface AdoptSource {
  captureId?: string | null;
  fileName: string;
}

export interface LocalAssetsPort {
  adopt(itemId: string, assetId: string, source: AdoptSource): Promise<void>;
  releaseCapture(captureId: string): Promise<void>;
  put(itemId: string, assetId: string, blob: Blob): Promise<void>;
  get(itemId: string, assetId: string): Promise<Blob | null>;
  uploadSource(itemId: string, assetId: string): Promise<UploadSource | null>;
  deleteItem(itemId: string): Promise<void>;
  clear(): Promise<void>;
}

export interface AssetUploadsPort {
  describe(source: UploadSource): Promise<{ byteLength: number }>;
  put(ticket: UploadTicket, source: UploadSource, signal?: AbortSignal): Promise<{ byteLength: number }>;
}

export interface LocalMcpPort {
  getEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<boolean>;
}

export interface UrlsPort {
  openUrl(url: string): Promise<void>;
}

export interface AppInfoPort {
  getVersion(): Promise<string>;
  /** The application's reverse-DNS identifier, as the platform reports it. */
  getIdentifier?(): Promise<string>;
  /** The application's name, as the platform reports it. */
  getName?(): Promise<string>;
  /** Where the user is sent when an update is required. */
  downloadURL: string;
}

export interface ShortcutsPort {
  register(shortcut: string): Promise<void>;
  unregister(shortcut: string): Promise<void>;
  onTriggered(callback: () => void): () => void;
}

export interface WindowPort {
  hide(): Promise<void>;
  show(): void;
  hideOnBlur(): void;
  /**
   * Keeps the window from hiding while a file chooser of the page is open,
   * as the save dialog does; answers the release.
   */
  keepShownWhileChoosing?(): () => void;
  /** Moves the window with the pointer, from a press on a drag region until release. */
  startDragging?(): Promise<void>;
}

export interface SystemPreferencesPort {
  setAutoStart(enabled: boolean): Promise<void>;
  setAutoPaste(enabled: boolean): Promise<void>;
  /** Whether the launch-at-login setting is pushed at start. */
  appliesAutoStartOnLaunch: boolean;
  readSystemAccess(): Promise<SystemAccess>;
}

export interface ClipboardSettingsPort {
  read(): Promise<ClipboardSettingsStatus>;
  setClipboardIntegration(enabled: boolean): Promise<void>;
  setSourceAttribution(enabled: boolean): Promise<void>;
  setSourceWebsite(enabled: boolean): Promise<void>;
}

export interface ScreenshotSelection {
  sx: number;
  sy: number;
  width: number;
  height: number;
}

export interface OpenScreenshot {
  /** Asset URL of the staged PNG. */
  src: string;
  pixelWidth: number;
  pixelHeight: number;
  frame: ScreenshotFrame;
}

export interface ScreenshotPort {
  beginCapture(): Promise<OpenScreenshot>;
  presentCapture(): Promise<void>;
  crop(selection: ScreenshotSelection): Promise<Uint8Array>;
  endCapture(options?: { keepPixels?: boolean }): Promise<void>;
}

/** Ports whose members are defined with the features that use them. */
export type OpaquePort = Readonly<Record<string, unknown>>;

export interface TessaronHost {
  kind: string;
  capabilities: Capabilities;
  capabilityNotices?: Partial<Record<CapabilityName, CapabilityNotice>>;
  clipboard?: ClipboardPort;
  localAssets?: LocalAssetsPort;
  assetUploads?: AssetUploadsPort;
  localMcp?: LocalMcpPort;
  urls?: UrlsPort;
  auth?: AuthPort;
  appInfo?: AppInfoPort;
  flags?: OpaquePort;
  analytics?: OpaquePort;
  errors?: OpaquePort;
  consent?: OpaquePort;
  autoUpdate?: OpaquePort;
  shortcuts?: ShortcutsPort;
  window?: WindowPort;
  systemPreferences?: SystemPreferencesPort;
  clipboardSettings?: ClipboardSettingsPort;
  screenshot?: ScreenshotPort;
  /** Starts the host's background listeners; answers the function that stops them. */
  start?: () => () => void;
  attachAssets?: (check: AssetCheck) => void;
}

/** Follows a dotted port name member by member; a step into a non-object is absent. */
function portAt(host: unknown, dotted: string): unknown {
  let value: unknown = host;
  for (const member of dotted.split(".")) {
    if ((typeof value !== "object" && typeof value !== "function") || value === null) return undefined;
    value = (value as Record<string, unknown>)[member];
  }
  return value;
}

/** One text per missing port of a declared capability, in capability then table order. */
export function contractProblems(host: unknown): string[] {
  const capabilities = (host as { capabilities?: unknown } | null)?.capabilities;
  const problems: string[] = [];
  for (const name of CAPABILITY_NAMES) {
    if (!isOn(capabilities, name)) continue;
    for (const port of REQUIRED_PORTS[name]) {
      const value = portAt(host, port);
      if (value === undefined || value === null)
        problems.push(`capability "${name}" is declared but port "${port}" is missing`);
    }
  }
  return problems;
}

/** Refuses a host whose declared capabilities lack their ports. */
export function checkHostContract(host: TessaronHost): void {
  const problems = contractProblems(host);
  if (problems.length > 0)
    throw new Error(`The ${host.kind} host breaks the TessaronHost contract: ${problems.join("; ")}`);
}
