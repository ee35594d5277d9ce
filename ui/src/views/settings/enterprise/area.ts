// The one wrapper every change of an Enterprise-tab area runs through: while
// the area is busy a further change does nothing (a second click included,
// before the first re-render); otherwise it sets busy, clears the error, sends
// the request(s), fetches the area's data again, and on failure keeps the
// error's message or the area's own text. Busy ends in every case.
import { useCallback, useRef, useState } from "react";
import { shownMessage } from "../../../shared/error-text";

export interface ChangeArea {
  busy: boolean;
  error: string | null;
  /** Runs one change; answers whether it went through. */
  run(send: () => Promise<void>): Promise<boolean>;
}

export function useChangeArea(fallback: string, refetch: () => Promise<unknown>): ChangeArea {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const run = useCallback(
    async (send: () => Promise<void>) => {
      if (running.current) return false;
      running.current = true;
      setBusy(true);
      setError(null);
      try {
        await send();
        await refetch();
        return true;
      } catch (failure) {
        setError(shownMessage(failure) ?? fallback);
        return false;
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [fallback, refetch],
  );
  return { busy, error, run };
}
