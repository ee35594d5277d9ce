// The shortcut recorder: a read-only field that records the keys pressed in
// it as a shortcut text (see shortcut-keys for the naming and the rules),
// with the hook that holds its recording and the submit guard that the pages
// putting a recording to use (set-up, settings) go through, and the
// registration of a recording through the host with its failure toast.
import { forwardRef, useCallback, useEffect, useState, type KeyboardEvent } from "react";
import { toast } from "sonner";
import { formatMessage, useTranslator } from "../shared/catalogue";
import type { ShortcutsPort } from "../host/contract";
import { unquotedShortcut } from "../host/shortcut";
import { settingsMessages } from "./messages";
import {
  displayShortcut,
  EMPTY_RECORDING,
  guardSubmit,
  keyToken,
  leaveRecorder,
  pressKey,
  releaseKeys,
  type Recording,
} from "./shortcut-keys";
import "./shortcut-recorder.css";

/** A recording and its setter, as the recorder field takes them. */
export interface RecorderState {
  recording: Recording;
  setRecording: (update: (recording: Recording) => Recording) => void;
}

export function useShortcutRecording(): RecorderState & { clear: () => void } {
  const [recording, setRecording] = useState<Recording>(EMPTY_RECORDING);
  const clear = useCallback(() => setRecording(EMPTY_RECORDING), []);
  return { recording, setRecording, clear };
}

/**
 * The submit guard over `invalid`: `submit(action)` raises the error mark on
 * the first try while invalid and runs the action otherwise; the mark comes
 * down by itself once the recording is valid.
 */
export function useSubmitGuard(invalid: boolean): { error: boolean; submit: (action: () => void) => void } {
  const [error, setError] = useState(false);
  useEffect(() => {
    if (!invalid) setError(false);
  }, [invalid]);
  const submit = useCallback(
    (action: () => void) => {
      const next = guardSubmit(error, invalid);
      if (next.markUp !== error) setError(next.markUp);
      if (next.run) action();
    },
    [error, invalid],
  );
  return { error, submit };
}

export interface ShortcutRecorderProps extends RecorderState {
  /** Whether the submit guard has its error mark up. */
  error?: boolean;
  autoFocus?: boolean;
  id?: string;
}

export const ShortcutRecorder = forwardRef<HTMLInputElement, ShortcutRecorderProps>(function ShortcutRecorder(
  { recording, setRecording, error = false, autoFocus = false, id },
  ref,
) {
  const t = useTranslator(settingsMessages);
  const [focused, setFocused] = useState(false);

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Tab") return;
    // Escape keeps its own meaning (a dialog around the field still closes).
    if (event.key === "Escape") {
      setRecording(() => EMPTY_RECORDING);
      return;
    }
    event.preventDefault();
    const token = keyToken(event);
    setRecording((current) => pressKey(current, token));
  }

  const shown = recording.text === "" ? t("recorder.placeholder") : displayShortcut(recording.text);
  return (
    <input
      ref={ref}
      id={id}
      type="text"
      readOnly
      className="shortcut-recorder"
      aria-label={t("recorder.label")}
      aria-invalid={error}
      data-focused={focused}
      data-empty={recording.text === ""}
      value={shown}
      autoFocus={autoFocus}
      onKeyDown={onKeyDown}
      onKeyUp={() => setRecording(releaseKeys)}
      onFocus={() => setFocused(true)}
      onBlur={() => {
        setFocused(false);
        setRecording(leaveRecorder);
      }}
    />
  );
});

/**
 * Registers a recorded shortcut through the host, its double quotes removed.
 * A refusal is logged and shown as a toast; the answer says whether the
 * shortcut is now registered.
 */
export async function registerRecordedShortcut(shortcuts: ShortcutsPort | undefined, text: string): Promise<boolean> {
  try {
    if (!shortcuts) throw new Error("This host registers no shortcuts");
    await shortcuts.register(unquotedShortcut(text));
    return true;
  } catch (error) {
    console.error("Failed to register shortcut:", error);
    toast.error(formatMessage(settingsMessages, "toast.shortcutRejected"));
    return false;
  }
}
