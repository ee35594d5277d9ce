// The user's consent to telemetry, per category, in local storage: one key
// per category holding the JSON text of "granted" or "denied"; anything else
// reads as "unknown". Changes made in another window arrive through the
// window's storage event while someone listens.
import { CONSENT_KEY_PREFIX } from "../../shared/keys";

export const CONSENT_CATEGORIES = ["analytics", "errorReporting"] as const;
export type ConsentCategory = (typeof CONSENT_CATEGORIES)[number];
export type ConsentValue = "granted" | "denied" | "unknown";

// A type (not an interface), so that it can stand as one of the host's ports.
export type ConsentStore = {
  readonly categories: readonly ConsentCategory[];
  get(category: ConsentCategory): ConsentValue;
  isGranted(category: ConsentCategory): boolean;
  set(category: ConsentCategory, value: ConsentValue): void;
  /** Every category back to "unknown". */
  reset(): void;
  subscribe(listener: () => void): () => void;
};

type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export interface ConsentStoreOptions {
  /** Local storage unless given; without any, consent lives in memory. */
  storage?: KeyValueStorage | null;
  /** The window whose storage events report changes made elsewhere. */
  window?: Pick<Window, "addEventListener" | "removeEventListener"> | null;
}

/** A host's consent port as a consent store, when it is one with categories; else null. */
export function consentStoreOf(port: unknown): ConsentStore | null {
  const store = port as Partial<ConsentStore> | null | undefined;
  return Array.isArray(store?.categories) && store.categories.length > 0 && typeof store.subscribe === "function"
    ? (store as ConsentStore)
    : null;
}

export function consentKey(category: ConsentCategory): string {
  return `${CONSENT_KEY_PREFIX}${category}`;
}

function isCategory(value: unknown): value is ConsentCategory {
  return (CONSENT_CATEGORIES as readonly unknown[]).includes(value);
}

function memoryStorage(): KeyValueStorage {
  const values = new Map<string, string>();
  return {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
    removeItem: (key) => void values.delete(key),
  };
}

function defaultStorage(): KeyValueStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // A page without storage access.
    return null;
  }
}

export function createConsentStore(options: ConsentStoreOptions = {}): ConsentStore {
  const storage = (options.storage === undefined ? defaultStorage() : options.storage) ?? memoryStorage();
  const target = options.window === undefined ? (typeof window === "undefined" ? null : window) : options.window;
  const listeners = new Set<() => void>();
  const known = new Map<ConsentCategory, ConsentValue>();

  function read(category: ConsentCategory): ConsentValue {
    try {
      const text = storage.getItem(consentKey(category));
      if (text === null) return "unknown";
      const value: unknown = JSON.parse(text);
      return value === "granted" || value === "denied" ? value : "unknown";
    } catch {
      return "unknown";
    }
  }

  function write(category: ConsentCategory, value: ConsentValue): void {
    try {
      if (value === "unknown") storage.removeItem(consentKey(category));
      else storage.setItem(consentKey(category), JSON.stringify(value));
    } catch {
      // Storage failures are ignored; the value reads as before.
    }
  }

  function remember(): void {
    for (const category of CONSENT_CATEGORIES) known.set(category, read(category));
  }

  function notify(): void {
    const failures: unknown[] = [];
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch (error) {
        failures.push(error);
      }
    }
    // A failing listener does not stop the others; its failure surfaces afterwards.
    for (const failure of failures) {
      setTimeout(() => {
        throw failure;
      }, 0);
    }
  }

  function onStorage(): void {
    let changed = false;
    for (const category of CONSENT_CATEGORIES) {
      const value = read(category);
      if (known.get(category) !== value) changed = true;
      known.set(category, value);
    }
    if (changed) notify();
  }

  return {
    categories: CONSENT_CATEGORIES,
    get: read,
    isGranted: (category) => read(category) === "granted",
    set(category, value) {
      if (!isCategory(category) || read(category) === value) return;
      write(category, value);
      known.set(category, read(category));
      notify();
    },
    reset() {
      let changed = false;
      for (const category of CONSENT_CATEGORIES) {
        if (read(category) === "unknown") continue;
        write(category, "unknown");
        changed = true;
      }
      remember();
      if (changed) notify();
    },
    subscribe(listener) {
      if (listeners.size === 0) {
        remember();
        target?.addEventListener("storage", onStorage);
      }
      listeners.add(listener);
      return () => {
        if (!listeners.delete(listener)) return;
        if (listeners.size === 0) target?.removeEventListener("storage", onStorage);
      };
    },
  };
}
