// The clipboard-flag runs: each reads the native clipboard-settings status
// and pushes only what differs from the settings (integration, attribution
// AND integration, then the website once its set-up is ready). Runs are
// chained, never overlapping; a change of the inputs retires the current
// generation, whose run stops before its next step, and starts a new one.
// While the website is wanted a generation runs again every 2 seconds.
import type { ClipboardSettingsPort } from "../host/contract";

export const FLAG_RUN_INTERVAL_MS = 2_000;

export interface FlagSettings {
  clipboardIntegration: boolean;
  sourceAttribution: boolean;
  sourceWebsite: boolean;
}

export interface FlagRuns {
  /** Retires the current generation and starts one for these settings with a run at once. */
  start(port: ClipboardSettingsPort, settings: FlagSettings): void;
  /** Retires the current generation; nothing more is scheduled. */
  retire(): void;
}

interface Generation {
  retired: boolean;
  /** A run of this generation waits in the chain and has not begun. */
  waiting: boolean;
  timer: ReturnType<typeof setInterval> | undefined;
}

class Retired extends Error {}

async function runOnce(port: ClipboardSettingsPort, settings: FlagSettings, generation: Generation): Promise<void> {
  const step = <T>(action: () => Promise<T>): Promise<T> => {
    if (generation.retired) throw new Retired();
    return action();
  };
  const integration = settings.clipboardIntegration;
  const status = await step(() => port.read());
  if (status.clipboardIntegrationEnabled !== integration) await step(() => port.setClipboardIntegration(integration));
  const attribution = settings.sourceAttribution && integration;
  if (status.sourceAttributionEnabled !== attribution) await step(() => port.setSourceAttribution(attribution));
  const again = await step(() => port.read());
  if (!settings.sourceWebsite || !integration) await step(() => port.setSourceWebsite(false));
  else if (again.websiteSetupReady && !again.sourceWebsiteEnabled) await step(() => port.setSourceWebsite(true));
}

export function createFlagRuns(): FlagRuns {
  let chain: Promise<void> = Promise.resolve();
  let current: Generation | null = null;

  function retire(): void {
    if (!current) return;
    current.retired = true;
    clearInterval(current.timer);
    current = null;
  }

  function start(port: ClipboardSettingsPort, settings: FlagSettings): void {
    retire();
    const generation: Generation = { retired: false, waiting: false, timer: undefined };
    current = generation;
    // A tick while this generation's run still waits its turn adds nothing.
    const enqueue = () => {
      if (generation.retired || generation.waiting) return;
      generation.waiting = true;
      chain = chain.then(async () => {
        generation.waiting = false;
        try {
          await runOnce(port, settings, generation);
        } catch (error) {
          if (!(error instanceof Retired)) console.error("Failed to apply clipboard settings:", error);
        }
      });
    };
    enqueue();
    if (settings.sourceWebsite && settings.clipboardIntegration)
      generation.timer = setInterval(enqueue, FLAG_RUN_INTERVAL_MS);
  }

  return { start, retire };
}
