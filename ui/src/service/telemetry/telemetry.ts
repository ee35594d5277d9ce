// The telemetry object handed to the host: usage events, feature flags,
// error reports and the consent that governs them. Both backends are created
// on their first use while their category is granted, loaded only then, and
// stopped the moment the grant goes; nothing is sent before it. Also the
// start-up events of the desktop interface.
import type { AnalyticsBackend, ErrorBackend, ErrorContext, Properties } from "./backends";
import { lazyBackend } from "./backends";
import { createConsentStore, type ConsentCategory, type ConsentStore, type ConsentValue } from "./consent";
import { flagValues, type FeatureFlags } from "./flags";
import { ANALYTICS_OPT_OUT_KEY, LAST_VERSION_KEY } from "../../shared/keys";

/** The built-in error-reporting key: not a valid one, so this build reports nothing. */
export const ERROR_REPORTING_KEY_PLACEHOLDER = "REPLACE_WITH_ERROR_REPORTING_DSN";

export interface TelemetryConfig {
  /** The analytics service's ingestion address. */
  analyticsHost: string;
  analyticsKey: string;
  errorReportingKey: string;
  release: string;
  environment: string;
  /** Sent with every event as `desktop_version` and `desktop_platform`. */
  version: string;
  platform: string;
  sessionReplay: boolean;
  storage?: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  window?: Pick<Window, "addEventListener" | "removeEventListener"> | null;
  /** The page's address; analytics stays off on a development page. */
  location?: Pick<Location, "protocol" | "hostname">;
  /** Make the backends; the real clients, loaded on first use, unless given. */
  createAnalytics?: (granted: () => boolean) => Promise<AnalyticsBackend>;
  createErrors?: (granted: () => boolean) => Promise<ErrorBackend>;
}

export interface Telemetry {
  consent: ConsentStore;
  analytics: { track(event: string, properties?: Properties): Promise<void> };
  flags: {
    subscribe(listener: (flags: FeatureFlags) => void): () => void;
    identify(userId: string | null): void;
  };
  errors: { capture(error: unknown, context?: ErrorContext): Promise<void> };
  installGlobalHandlers(target: Pick<Window, "addEventListener" | "removeEventListener">): () => void;
}

/**
 * A key is a URL "scheme://public-key@host/path/project": http or https, a
 * user name, a host and a last path segment of digits.
 */
export function isValidReportingKey(key: string): boolean {
  let url: URL;
  try {
    url = new URL(key);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return false;
  const last = url.pathname.split("/").filter((segment) => segment !== "").pop();
  return url.username !== "" && url.hostname !== "" && last !== undefined && /^\d+$/.test(last);
}

/**
 * A page of the development server ("http://localhost:1420"). The program's
 * own page ("tessaron://localhost") is not one: only http and https count.
 */
export function isDevelopmentPage(location: Pick<Location, "protocol" | "hostname">): boolean {
  return (location.protocol === "http:" || location.protocol === "https:") && location.hostname === "localhost";
}

function safeStorage(config: TelemetryConfig) {
  if (config.storage !== undefined) return config.storage;
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function createTelemetry(config: TelemetryConfig): Telemetry {
  const storage = safeStorage(config);
  const target = config.window === undefined ? (typeof window === "undefined" ? null : window) : config.window;
  const consent = createConsentStore({ storage, window: target });
  const location = config.location ?? globalThis.location;
  const reportingKeyValid = isValidReportingKey(config.errorReportingKey);
  const fixed = { desktop_version: config.version, desktop_platform: config.platform };

  function optedOut(): boolean {
    try {
      return storage?.getItem(ANALYTICS_OPT_OUT_KEY) === "true";
    } catch {
      return false;
    }
  }

  const analyticsGranted = () => consent.isGranted("analytics");
  const errorsGranted = () => consent.isGranted("errorReporting");
  const analyticsMayRun = () => analyticsGranted() && !optedOut() && !(location && isDevelopmentPage(location));

  let userId: string | null = null;

  const analytics = lazyBackend(analyticsMayRun, async () => {
    if (config.createAnalytics) return config.createAnalytics(analyticsGranted);
    const { createAnalyticsBackend } = await import("./analytics-backend");
    return createAnalyticsBackend({
      host: config.analyticsHost,
      projectKey: config.analyticsKey,
      sessionReplay: config.sessionReplay,
      granted: analyticsGranted,
    });
  });
  const errors = lazyBackend(
    () => reportingKeyValid && errorsGranted(),
    async () => {
      const backend = config.createErrors
        ? await config.createErrors(errorsGranted)
        : await (await import("./error-backend")).createErrorBackend({
            key: config.errorReportingKey,
            release: config.release,
            environment: config.environment,
            granted: errorsGranted,
          });
      if (userId !== null) backend.setUser(userId);
      return backend;
    },
  );

  interface FlagSubscription {
    listener: (flags: FeatureFlags) => void;
    generation: number;
    stopBackend: (() => void) | null;
  }
  const flagSubscriptions = new Set<FlagSubscription>();

  function deliver(subscription: FlagSubscription, flags: FeatureFlags): void {
    try {
      subscription.listener(flags);
    } catch (error) {
      console.error("A feature-flag listener failed:", error);
    }
  }

  function followBackend(subscription: FlagSubscription): void {
    const generation = subscription.generation;
    void analytics.get().then((backend) => {
      if (!backend || subscription.generation !== generation || !flagSubscriptions.has(subscription)) return;
      subscription.stopBackend = backend.onFlagsChanged(() => {
        if (subscription.generation === generation && analyticsGranted()) {
          deliver(subscription, flagValues((key) => backend.isFlagEnabled(key)));
        }
      });
    });
  }

  function resubscribeFlags(): void {
    for (const subscription of flagSubscriptions) {
      subscription.generation += 1;
      subscription.stopBackend?.();
      subscription.stopBackend = null;
      deliver(subscription, flagValues());
      if (analyticsGranted()) followBackend(subscription);
    }
  }

  const seen = new Map<ConsentCategory, ConsentValue>(consent.categories.map((c) => [c, consent.get(c)]));
  consent.subscribe(() => {
    const changed = consent.categories.filter((category) => consent.get(category) !== seen.get(category));
    for (const category of changed) seen.set(category, consent.get(category));
    if (changed.includes("analytics")) {
      if (!analyticsGranted()) analytics.withdraw();
      else if (userId !== null) void analytics.get().then((backend) => backend?.identify(userId));
      resubscribeFlags();
    }
    if (changed.includes("errorReporting")) {
      if (!errorsGranted()) errors.withdraw();
      else if (reportingKeyValid && userId !== null) void errors.get().then((backend) => backend?.setUser(userId));
    }
  });

  async function capture(error: unknown, context: ErrorContext = {}): Promise<void> {
    if (!reportingKeyValid) return;
    const backend = await errors.get();
    if (!backend) return;
    try {
      await backend.capture(error, context);
    } catch {
      // A report that could not be sent is not reported in turn.
    }
  }

  let globalHandlersInstalled = false;

  return {
    consent,
    analytics: {
      async track(event, properties = {}) {
        const backend = await analytics.get();
        if (backend && analyticsMayRun()) backend.track(event, { ...fixed, ...properties });
      },
    },
    flags: {
      subscribe(listener) {
        const subscription: FlagSubscription = { listener, generation: 0, stopBackend: null };
        flagSubscriptions.add(subscription);
        deliver(subscription, flagValues());
        if (analyticsGranted()) followBackend(subscription);
        return () => {
          if (!flagSubscriptions.delete(subscription)) return;
          subscription.generation += 1;
          subscription.stopBackend?.();
          subscription.stopBackend = null;
        };
      },
      identify(id) {
        userId = id;
        if (analyticsGranted()) void analytics.get().then((backend) => backend?.identify(id));
        if (reportingKeyValid && errorsGranted()) void errors.get().then((backend) => backend?.setUser(id));
      },
    },
    errors: { capture },
    installGlobalHandlers(window) {
      if (globalHandlersInstalled) return () => undefined;
      globalHandlersInstalled = true;
      const onError = (event: ErrorEvent) => void capture(event.error ?? event.message, { level: "fatal" });
      const onRejection = (event: PromiseRejectionEvent) => void capture(event.reason, { level: "error" });
      window.addEventListener("error", onError as EventListener);
      window.addEventListener("unhandledrejection", onRejection as EventListener);
      return () => {
        window.removeEventListener("error", onError as EventListener);
        window.removeEventListener("unhandledrejection", onRejection as EventListener);
      };
    },
  };
}

export interface BootOptions {
  version: string;
  platform: string;
  /** Whether an automatic-update port exists. */
  autoUpdate: boolean;
  window: Pick<Window, "addEventListener" | "removeEventListener">;
  storage?: Pick<Storage, "getItem" | "setItem"> | null;
}

/**
 * The start of telemetry in the interface: the global handlers, then, only
 * while analytics is granted, the opening event, the update event when the
 * last run was another version, and the running version stored.
 */
export async function bootTelemetry(telemetry: Telemetry, options: BootOptions): Promise<() => void> {
  const remove = telemetry.installGlobalHandlers(options.window);
  if (!telemetry.consent.isGranted("analytics")) return remove;
  const storage = options.storage === undefined ? globalThis.localStorage : options.storage;
  const { version, platform, autoUpdate } = options;
  await telemetry.analytics.track("desktop_app_opened", {
    desktop_auto_update: autoUpdate,
    $set: { desktop_version: version, desktop_platform: platform, desktop_auto_update: autoUpdate },
    $set_once: { desktop_first_version: version },
  });
  let previous: string | null = null;
  try {
    previous = storage?.getItem(LAST_VERSION_KEY) ?? null;
  } catch {
    previous = null;
  }
  if (previous !== null && previous !== version) {
    await telemetry.analytics.track("desktop_update_completed", {
      previous_version: previous,
      $set: { desktop_previous_version: previous, desktop_last_update_at: new Date().toISOString() },
    });
  }
  try {
    storage?.setItem(LAST_VERSION_KEY, version);
  } catch {
    // Not kept: the next start compares with what was there.
  }
  return remove;
}
