// Texts of the capture, drop and replay roads and of the screenshot actions:
// their toasts and the warning for files left out of a copy or a drop.
import { defineCatalogue, formatMessage, type MessageValues } from "../../shared/catalogue";

export const captureMessages = defineCatalogue("capture", {
  "capture.saveFailed": "Couldn't save this item",
  "toast.dropped": "Saved the dropped content",
  "toast.dropFailed": "Couldn't save the dropped content",
  "toast.imageLoadFailed": "Couldn't load this image",
  "toast.dragFailed": "Couldn't drag these files",
  "toast.copyStillSaving": "Copy is still saving",
  "toast.copyFailed": "Couldn't copy this item: {message}",
  "toast.saveToFileFailed": "Couldn't save this copy: {message}",
  "skipped.prefix": "Not saved: {parts}",
  "skipped.tooLarge": "{count} {count, plural, one {file} other {files}} too large (8 MB per file, 32 MB per copy)",
  "skipped.tooMany": "{count} {count, plural, one {file} other {files}} over the 128 file limit",
  "skipped.notFiles": "{count} {count, plural, one {file} other {files}} not a regular file",
  "skipped.unreadable": "{count} {count, plural, one {file} other {files}} unreadable",
  "drop.nothingToSave": "There is no supported content to save",
  "screenshot.saved": "Screenshot saved",
  "screenshot.extracted": "Text extracted and saved",
  "screenshot.described": "Screenshot and description saved",
  "screenshot.describeFailedSaved": "Screenshot saved, but the description failed",
  "screenshot.tooLarge": "This selection is too large to save",
  "screenshot.saveFailed": "Couldn't save this screenshot",
  "screenshot.extractFailed": "Couldn't extract text from this screenshot",
  "screenshot.describeFailed": "Couldn't describe this screenshot",
});

export type CaptureMessageKey = keyof typeof captureMessages.messages;

export function captureText(key: CaptureMessageKey, values?: MessageValues): string {
  return formatMessage(captureMessages, key, values);
}

/** How the road shows what the user must see; an error may say why below its text. */
export interface Toasts {
  success(text: string): void;
  warning(text: string): void;
  error(text: string, reason?: string): void;
}

const DISK_FULL = "The disk is full: ";

/**
 * The reason a failure can tell the user: the host's "The disk is full: …"
 * with the folder that has no room, wherever it stands in the failure's
 * message; null for any other failure.
 */
export function diskFullReason(failure: unknown): string | null {
  const message =
    typeof failure === "string"
      ? failure
      : failure && typeof failure === "object" && typeof (failure as { message?: unknown }).message === "string"
        ? (failure as { message: string }).message
        : "";
  const at = message.indexOf(DISK_FULL);
  return at < 0 ? null : message.slice(at);
}
