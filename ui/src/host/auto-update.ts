// The automatic-update port over the shell's updater commands: a check that
// answers an update handle or nothing, and the handle's download with
// progress, installation and release. The downloaded build stays on the
// native side with the update's resource id; the handle only knows that it
// has been downloaded. Each check first sends the status ping to the web app
// (only while analytics is allowed: it tells the service which version runs).
import { nativeCommands, pluginCalls } from "./generated/commands";
import type { DownloadEvent } from "./native";
import type { Channel } from "./channel";
import { sendUpdateStatus } from "../service/update-status";

export const UPDATE_CHECK_TIMEOUT_MS = 30_000;
/** The updater's target on macOS; elsewhere the native side knows its own. */
export const MAC_UPDATE_TARGET = "darwin-universal";

export interface DownloadProgress {
  downloaded: number;
  /** Bytes in all, or null when unknown. */
  total: number | null;
}

export interface UpdateHandle {
  readonly version: string;
  readonly notes: string | null;
  download(progress: (report: DownloadProgress) => void): Promise<void>;
  install(): Promise<void>;
  close(): Promise<void>;
}

// A type (not an interface), so that it can stand as one of the host's ports.
export type AutoUpdatePort = {
  check(): Promise<UpdateHandle | null>;
};

export interface AutoUpdatePortOptions {
  channel: Pick<Channel, "invoke" | "callback">;
  webAppOrigin: string;
  version: string;
  platform: string;
  /** Whether usage analytics is allowed now; the status ping goes only then. */
  analyticsAllowed: () => boolean;
  /** The ping's transport; the page's fetch unless given. */
  fetch?: typeof fetch;
}

export function createAutoUpdatePort(options: AutoUpdatePortOptions): AutoUpdatePort {
  const calls = pluginCalls(options.channel);
  const restart = () => nativeCommands(options.channel).restartApp();

  function handleOf(rid: number, version: string, notes: string | null): UpdateHandle {
    let downloaded = false;
    return {
      version,
      notes,
      async download(progress) {
        let received = 0;
        let total: number | null = null;
        const onEvent = options.channel.callback<DownloadEvent>((message) => {
          if (message.event === "Started") {
            total = message.data.contentLength ?? null;
            progress({ downloaded: 0, total });
          } else if (message.event === "Progress") {
            received += message.data.chunkLength;
            progress({ downloaded: received, total });
          }
        });
        await calls.updaterDownload({ rid, onEvent });
        downloaded = true;
      },
      async install() {
        if (!downloaded) throw new Error("The update has not been downloaded");
        await calls.updaterInstall({ rid });
        // The updater restarts by itself only on Windows.
        if (options.platform !== "windows") await restart();
      },
      async close() {
        downloaded = false;
        await calls.resourcesClose({ rid });
      },
    };
  }

  return {
    async check() {
      if (options.analyticsAllowed()) sendUpdateStatus({ origin: options.webAppOrigin, version: options.version, fetch: options.fetch });
      let target: string | undefined;
      if (options.platform === "macos") target = MAC_UPDATE_TARGET;
      else if (options.platform === "unknown") console.warn("Could not read the platform; the default update target is used:", options.platform);
      const found = await calls.updaterCheck({ timeout: UPDATE_CHECK_TIMEOUT_MS, ...(target ? { target } : {}) });
      if (!found) return null;
      return handleOf(found.rid, found.version, found.notes ?? null);
    },
  };
}

/** The port when the host carries one with a check. */
export function autoUpdatePortOf(port: unknown): AutoUpdatePort | null {
  return typeof (port as Partial<AutoUpdatePort> | undefined)?.check === "function" ? (port as AutoUpdatePort) : null;
}
