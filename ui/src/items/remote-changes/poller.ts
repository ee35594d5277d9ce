// The poll that stands in for the remote change feed while it is down: each
// listener is called every interval while the window is shown, and at once
// whenever the window is shown again or gains focus. It only says "look
// again"; the listener decides what to read.
import { pageVisibility, type WindowVisibility } from "../../shared/window-visibility";

export const POLL_MS = 30_000;

export type Tick = () => void;

export interface ChangePoller {
  subscribe(listener: Tick): () => void;
}

export interface ChangePollerOptions {
  intervalMs?: number;
  visibility?: WindowVisibility;
}

export function createChangePoller(options: ChangePollerOptions = {}): ChangePoller {
  const intervalMs = options.intervalMs ?? POLL_MS;
  const visibility = options.visibility ?? pageVisibility();
  return {
    subscribe(listener) {
      let timer: ReturnType<typeof setInterval> | null = null;
      const tick = () => {
        try {
          listener();
        } catch (error) {
          console.error("[change poll] a listener failed:", error);
        }
      };
      const start = () => {
        timer ??= setInterval(tick, intervalMs);
      };
      const stop = () => {
        if (timer !== null) clearInterval(timer);
        timer = null;
      };
      const offVisibility = visibility.onVisibilityChange((visible) => {
        if (!visible) return stop();
        // The interval counts again from the moment the window is back.
        stop();
        start();
        tick();
      });
      const offFocus = visibility.onFocus(() => {
        if (visibility.isVisible()) tick();
      });
      if (visibility.isVisible()) start();
      let subscribed = true;
      return () => {
        if (!subscribed) return;
        subscribed = false;
        offVisibility();
        offFocus();
        stop();
      };
    },
  };
}
