// The native side's records and errors that the host passes through.
import type { ItemFile, RichClipboardContent, SourceApp } from "./item-records";

/** The payload of the event "copyCreated": one captured copy. */
export interface CapturedClipboard {
  text: string | null;
  image: string | null;
  richContent: RichClipboardContent | null;
  /** Absent for a capture without files (text only). */
  captureId: string | null;
  /** Asset id to the file's name in the capture folder "clipboard/<captureId>/". */
  localAssets: Record<string, string> | null;
  /** null when no file was copied. */
  files: ItemFile[] | null;
  sourceWebsite: { origin: string; icon: string | null } | null;
  sourceApp: SourceApp | null;
}

/** Where a capture comes from: the watched pasteboard, or content dropped onto the panel. */
export type CaptureOrigin = "clipboard" | "drop";

/** The payload of the event "captureFailed": a copy the host could not keep, and why (a full disk). */
export interface CaptureFailure {
  message: string;
}

/** The payload of the event "fileSkipped": copied files left out. */
export interface Skipped {
  tooLarge: number;
  tooMany: number;
  notFiles: number;
  unreadable: number;
}

export type ReplayMode = "original" | "text";

/** What a replay, save or drag hands to the native side. */
export interface ClipboardContent {
  text?: string | null;
  image?: string | null;
  richContent?: RichClipboardContent | null;
  /** Asset id to a path relative to the clipboard folder. */
  localAssets?: Record<string, string>;
}

/** What a save writes: the item's image, or its text. */
export type SaveKind = "image" | "text";

/** One file of a file drag: the asset, the name it is dragged as, its path relative to the clipboard folder. */
export interface DragFile {
  assetId: string;
  name: string;
  localPath: string;
}

export interface ClipboardWriteResult {
  missingTypes: string[];
  fidelity: "original_formats" | "partial_formats" | "plain";
}

export interface SystemAccess {
  loginItem: "disabled" | "enabled" | "requires-approval" | "not-found" | "unavailable";
  pasteAccess: "granted" | "not-granted";
  screenRecordingAccess: "granted" | "not-granted" | "unsupported-os";
}

/** An update found by `plugin:updater|check`, held natively under `rid` until released. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  notes: string | null;
}

/** The progress channel's messages of `plugin:updater|download`. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** The clipboard-settings status. */
export interface ClipboardSettingsStatus {
  enabled: boolean;
  clipboardIntegrationEnabled: boolean;
  sourceAttributionEnabled: boolean;
  sourceWebsiteEnabled: boolean;
  extensionConnected: boolean;
  siteAccessGranted: boolean;
  contentScriptRegistered: boolean;
  websiteSetupReady: boolean;
  epoch: number;
}

export interface ScreenshotFrame {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ScreenshotCapture {
  path: string;
  width: number;
  height: number;
  frame: ScreenshotFrame;
}

export type ScreenshotError =
  | { kind: "screen-recording-access" }
  | { kind: "system-too-old" }
  | { kind: "failed"; message: string };

/** The answer of `start_oauth_server`. */
export interface OauthStart {
  port: number;
  state: string;
}

export interface LocalMcpSettings {
  enabled: boolean;
}

/** What the program reports of the desktop session it runs in. */
export interface LinuxSupport {
  sessionType: string | null;
  desktop: string | null;
  globalShortcut: boolean;
  autoPaste: boolean;
  /** Which backend follows the clipboard: "wayland" (data-control) or "x11" (X11 windows' copies only in a Wayland session). */
  capture?: string | null;
  /** Whether the application in front can be told. */
  sourceApp?: boolean;
  /** Whether the screen can be read. */
  screenshot?: boolean;
}

/** Where an upload reads its bytes: a kept item asset named by its handle. */
export interface UploadSource {
  kind: "handle";
  handle: string;
}

export interface UploadTicket {
  strategy: "put";
  method: "PUT";
  url: string;
  contentType: string;
  headers: Record<string, string>;
  /** The exact byte length of the asset. */
  maxBytes: number;
}
