// What the telemetry object asks of its two backends, and the lazy holder
// that creates a backend on its first use under a grant and stops it when
// the grant goes, however late its creation finishes.

export type Properties = Record<string, unknown>;

/** The product-analytics client as the telemetry object uses it. */
export interface AnalyticsBackend {
  track(event: string, properties: Properties): void;
  /** A null id forgets the identity. */
  identify(userId: string | null): void;
  /** The flag's current value, without sending anything. */
  isFlagEnabled(remoteKey: string): boolean | undefined;
  onFlagsChanged(callback: () => void): () => void;
  stop(): void;
}

export type ErrorLevel = "fatal" | "error" | "warning" | "info" | "debug";

export interface ErrorContext {
  level?: ErrorLevel;
  tags?: Record<string, string>;
  extra?: Properties;
}

/** The error-reporting client as the telemetry object uses it. */
export interface ErrorBackend {
  capture(error: unknown, context: ErrorContext): Promise<void>;
  setUser(userId: string | null): void;
  stop(): void;
}

export interface LazyBackend<B> {
  /** The backend, created now if needed; null while it may not run or could not be made. */
  get(): Promise<B | null>;
  /** The backend if it exists already. */
  current(): B | null;
  /** Stops and forgets the backend; one still being created is stopped once it is. */
  withdraw(): void;
}

export function lazyBackend<B extends { stop(): void }>(allowed: () => boolean, create: () => Promise<B>): LazyBackend<B> {
  let generation = 0;
  let pending: Promise<B | null> | null = null;
  let backend: B | null = null;

  return {
    get() {
      if (!allowed()) return Promise.resolve(null);
      if (pending) return pending;
      const mine = generation;
      const creation: Promise<B | null> = create().then(
        (created) => {
          if (mine !== generation || !allowed()) {
            // The grant went (or went and came back) while this one was made.
            if (mine === generation && pending === creation) pending = null;
            created.stop();
            return null;
          }
          backend = created;
          return created;
        },
        () => {
          // Forgotten, so that the next use tries again.
          if (mine === generation && pending === creation) pending = null;
          return null;
        },
      );
      pending = creation;
      return creation;
    },
    current: () => backend,
    withdraw() {
      generation += 1;
      pending = null;
      const stopping = backend;
      backend = null;
      stopping?.stop();
    },
  };
}
