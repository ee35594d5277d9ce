// The roads' toasts on the panel's toast area, and the warning for files
// left out of a copy or a drop.
import { toast } from "sonner";
import type { Skipped } from "../../host/native";
import { skippedFilesText } from "./drop";
import type { Toasts } from "./messages";

export const panelToasts: Toasts = {
  success: (text) => void toast.success(text),
  warning: (text) => void toast.warning(text),
  // The same failure again (copy after copy on a full disk) stays one toast.
  error: (text, reason) => void toast.error(text, reason ? { description: reason, id: `${text}\n${reason}` } : undefined),
};

/** Shows the skipped-files warning; nothing when no file was left out. */
export function showSkippedFiles(toasts: Toasts): (skipped: Skipped) => void {
  return (skipped) => {
    const text = skippedFilesText(skipped);
    if (text) toasts.warning(text);
  };
}
