// The automatic-update flow behind the frame's update banner: while enabled
// (the host's capability and port, the "auto_update" setting and the
// `autoUpdate` flag), a check 10 s after it becomes enabled and 6 h after
// each check, or at once when the network comes back or the window is shown
// and 6 h have passed; a found update is downloaded with throttled progress
// and waits, "ready", until "Restart and update" installs it and restarts.
// Every step is reported to analytics. A change of the enabling conditions
// returns to idle and abandons the older generation's work.
import type { AutoUpdatePort, DownloadProgress, UpdateHandle } from "../host/auto-update";
import type { WindowVisibility } from "../shared/window-visibility";
import { formatMessage } from "../shared/catalogue";
import { autoUpdateMessages } from "./auto-update-messages";

export const FIRST_CHECK_DELAY_MS = 10_000;
export const CHECK_INTERVAL_MS = 21_600_000;
export const LATER_MS = 3_600_000;
export const PROGRESS_INTERVAL_MS = 1_000;

export type UpdatePhase =
  | { phase: "idle" }
  | { phase: "downloading"; version: string; downloaded: number; total: number | null }
  | { phase: "ready"; version: string; notes: string | null }
  | { phase: "installing"; version: string };

export interface UpdateFlowSnapshot {
  state: UpdatePhase;
  visible: boolean;
}

export interface UpdateFlowOptions {
  port: AutoUpdatePort | null;
  track: (event: string, properties: Record<string, unknown>) => void;
  showError: (text: string) => void;
  visibility: Pick<WindowVisibility, "onVisibilityChange">;
  /** Calls the listener when the network comes back (the window's "online"). */
  onOnline: (listener: () => void) => () => void;
  now?: () => number;
}

export interface UpdateFlow {
  snapshot(): UpdateFlowSnapshot;
  subscribe(listener: () => void): () => void;
  setEnabled(enabled: boolean): void;
  /** "Restart and update": installs the waiting update. */
  restart(): Promise<void>;
  /** "Later": hides a ready update's banner for an hour. */
  dismiss(): void;
  /** Leaving the frame: releases a waiting update and stops every timer. */
  dispose(): void;
}

const IDLE: UpdatePhase = { phase: "idle" };

function reasonOf(error: unknown): string {
  const name = (error as { name?: unknown } | null)?.name;
  return typeof name === "string" && name !== "" ? name : "unknown";
}

export function createUpdateFlow(options: UpdateFlowOptions): UpdateFlow {
  const { port, track } = options;
  const now = options.now ?? Date.now;
  const listeners = new Set<() => void>();
  let enabled = false;
  let generation = 0;
  let state: UpdatePhase = IDLE;
  let dismissed = false;
  let snapshot: UpdateFlowSnapshot = { state, visible: false };
  let checkTimer: ReturnType<typeof setTimeout> | null = null;
  let laterTimer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let lastCheckAt: number | null = null;
  let waiting: UpdateHandle | null = null;
  const toasted = new Set<string>();

  function publish(): void {
    const visible = state.phase !== "idle" && !(state.phase === "ready" && dismissed);
    if (snapshot.state === state && snapshot.visible === visible) return;
    snapshot = { state, visible };
    for (const listener of [...listeners]) listener();
  }
  function setState(next: UpdatePhase): void {
    state = next;
    publish();
  }
  function release(handle: UpdateHandle): void {
    handle.close().catch((error: unknown) => console.error("Could not release the downloaded update:", error));
  }
  function arm(delay: number): void {
    if (checkTimer !== null) clearTimeout(checkTimer);
    checkTimer = setTimeout(() => {
      checkTimer = null;
      void runCheck();
    }, delay);
  }
  function clearLater(): void {
    if (laterTimer !== null) clearTimeout(laterTimer);
    laterTimer = null;
    dismissed = false;
  }
  const current = (gen: number) => enabled && gen === generation;

  async function runCheck(): Promise<void> {
    if (!port || !enabled || running) return;
    if (waiting) {
      arm(CHECK_INTERVAL_MS);
      return;
    }
    const gen = generation;
    running = true;
    try {
      let handle: UpdateHandle | null = null;
      let failed = false;
      try {
        handle = await port.check();
      } catch (error) {
        failed = true;
        console.error("The update check failed:", error);
        track("desktop_update_checked", { result: "failed", reason: reasonOf(error) });
      }
      lastCheckAt = now();
      if (!handle) {
        if (!failed) track("desktop_update_checked", { result: "current" });
        return;
      }
      const version = handle.version;
      track("desktop_update_available", { to_version: version });
      if (!current(gen)) {
        release(handle);
        return;
      }
      clearLater();
      setState({ phase: "downloading", version, downloaded: 0, total: null });
      let shownAt = -Infinity;
      const progress = (report: DownloadProgress) => {
        if (!current(gen) || now() - shownAt < PROGRESS_INTERVAL_MS) return;
        shownAt = now();
        setState({ phase: "downloading", version, downloaded: report.downloaded, total: report.total });
      };
      try {
        await handle.download(progress);
      } catch (error) {
        console.error("The update download failed:", error);
        release(handle);
        track("desktop_update_failed", { stage: "download", to_version: version });
        if (gen === generation) {
          setState(IDLE);
          if (!toasted.has(version)) {
            toasted.add(version);
            options.showError(formatMessage(autoUpdateMessages, "autoUpdate.downloadFailed"));
          }
        }
        return;
      }
      if (!current(gen)) {
        release(handle);
        if (gen === generation) setState(IDLE);
        return;
      }
      waiting = handle;
      track("desktop_update_downloaded", { to_version: version });
      setState({ phase: "ready", version, notes: handle.notes });
    } finally {
      running = false;
      if (enabled) arm(CHECK_INTERVAL_MS);
    }
  }

  function checkSoon(): void {
    if (!enabled || running || waiting) return;
    if (lastCheckAt !== null && now() - lastCheckAt < CHECK_INTERVAL_MS) return;
    void runCheck();
  }

  const stopVisibility = options.visibility.onVisibilityChange((visible) => {
    if (visible) checkSoon();
  });
  const stopOnline = options.onOnline(checkSoon);

  function disable(): void {
    generation += 1;
    if (checkTimer !== null) clearTimeout(checkTimer);
    checkTimer = null;
    if (waiting) release(waiting);
    waiting = null;
  }

  return {
    snapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    setEnabled(next) {
      if (next === enabled) return;
      enabled = next;
      if (next) arm(FIRST_CHECK_DELAY_MS);
      else disable();
      clearLater();
      setState(IDLE);
    },
    async restart() {
      const handle = waiting;
      if (!handle || !enabled) return;
      const version = handle.version;
      track("desktop_update_install_requested", { to_version: version });
      setState({ phase: "installing", version });
      try {
        await handle.install();
      } catch (error) {
        console.error("The update could not be installed:", error);
        track("desktop_update_failed", { stage: "install", to_version: version });
        if (waiting === handle) setState({ phase: "ready", version, notes: handle.notes });
        options.showError(formatMessage(autoUpdateMessages, "autoUpdate.installFailed"));
      }
    },
    dismiss() {
      if (state.phase !== "ready") return;
      track("desktop_update_dismissed", { to_version: state.version });
      if (laterTimer !== null) clearTimeout(laterTimer);
      dismissed = true;
      laterTimer = setTimeout(() => {
        laterTimer = null;
        dismissed = false;
        publish();
      }, LATER_MS);
      publish();
    },
    dispose() {
      enabled = false;
      disable();
      clearLater();
      stopVisibility();
      stopOnline();
      listeners.clear();
    },
  };
}
