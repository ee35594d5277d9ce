// The native side's records and errors that the host passes through.
import type { ItemFile, RichClipboardContent, SourceApp } from "./item-records";

// The records of the native commands, described once in
// config/command-surface.json and generated into host/generated/records.ts.
export type {
  ClipboardContent,
  ClipboardSettingsStatus,
  ClipboardWriteResult,
  DragFile,
  LinuxSupport,
  LocalMcpSettings,
  OauthStart,
  ReplayMode,
  SaveKind,
  ScreenshotCapture,
  ScreenshotFrame,
  SystemAccess,
  UpdateMetadata,
} from "./generated/records";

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

/** The progress channel's messages of `plugin:updater|download`. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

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
