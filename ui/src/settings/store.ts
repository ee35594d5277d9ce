// The settings store: the in-memory values of the registry's records over
// the web view's local storage. Reads follow each record's timing, writes go
// through to storage, a reset removes the key, and the storage event brings
// in changes another window made. React binds to it through a hook.
import { createContext, createElement, useCallback, useContext, useSyncExternalStore, type ReactNode } from "react";
import { decodeStored, RECORDS, type DefaultContext, type StoredRecord, type RecordName, type SettingName, type StoredValues } from "./registry";
import { prefersDarkScheme } from "./theme";

type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;
type EventTarget = Pick<Window, "addEventListener" | "removeEventListener">;

export interface SettingsStore {
  get<N extends RecordName>(name: N): StoredValues[N];
  /** Whether storage holds a value of the record (one it accepts). */
  has(name: RecordName): boolean;
  /** Keeps the value and writes its JSON text under the record's key. */
  set<N extends RecordName>(name: N, value: StoredValues[N]): void;
  /** Back to the default, with the key removed. */
  reset(name: RecordName): void;
  /** Calls the listener after each change of the record's value. */
  subscribe(name: RecordName, listener: () => void): () => void;
  /** Stops listening to storage events. */
  dispose(): void;
}

export interface SettingsStoreOptions {
  /** Local storage unless given; null keeps every value in memory. */
  storage?: KeyValueStorage | null;
  /** The window whose storage events report changes made elsewhere; null for none. */
  window?: EventTarget | null;
  /** Whether the system prefers a dark scheme, as read at load. */
  prefersDark?: boolean;
}

function defaultStorage(): KeyValueStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const NAMES = Object.keys(RECORDS) as RecordName[];

// Two values are the same when their JSON texts are.
const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

export function createSettingsStore(options: SettingsStoreOptions = {}): SettingsStore {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const target = options.window === undefined ? (typeof window === "undefined" ? null : window) : options.window;
  const context: DefaultContext = { prefersDark: options.prefersDark ?? prefersDarkScheme() };
  const values = new Map<RecordName, unknown>();
  const listeners = new Map<RecordName, Set<() => void>>();

  function readText(key: string): string | null {
    try {
      return storage ? storage.getItem(key) : null;
    } catch {
      return null;
    }
  }

  function load<N extends RecordName>(name: N): StoredValues[N] {
    const record = RECORDS[name];
    const value = record.key === null ? record.defaultValue(context) : decodeStored(record, readText(record.key), context);
    values.set(name, value);
    return value as StoredValues[N];
  }

  function change(name: RecordName, value: unknown): void {
    const known = values.has(name);
    const before = values.get(name);
    values.set(name, value);
    if (known && same(before, value)) return;
    for (const listener of [...(listeners.get(name) ?? [])]) listener();
  }

  function get<N extends RecordName>(name: N): StoredValues[N] {
    return (values.has(name) ? values.get(name) : load(name)) as StoredValues[N];
  }

  function persist(key: string, text: string | null): void {
    if (!storage) return;
    try {
      if (text === null) storage.removeItem(key);
      else storage.setItem(key, text);
    } catch (error) {
      // The value stays in memory for this run.
      console.warn(`Could not store the setting "${key}":`, error);
    }
  }

  function onStorage(event: StorageEvent): void {
    if (!storage || (event.storageArea !== null && event.storageArea !== (storage as unknown))) return;
    for (const name of NAMES) {
      const record: StoredRecord<unknown> = RECORDS[name];
      if (record.key === null) continue;
      // A key of null is a cleared storage: every record is back to its default.
      if (event.key !== null && event.key !== record.key) continue;
      change(name, decodeStored(record, event.key === null ? null : event.newValue, context));
    }
  }

  for (const name of NAMES) if (RECORDS[name].read === "load") load(name);
  target?.addEventListener("storage", onStorage);

  return {
    get,
    has(name) {
      const record: StoredRecord<unknown> = RECORDS[name];
      if (record.key === null) return false;
      const text = readText(record.key);
      if (text === null) return false;
      try {
        return record.accepts(JSON.parse(text));
      } catch {
        return false;
      }
    },
    set(name, value) {
      const record = RECORDS[name];
      if (!record.accepts(value)) throw new TypeError(`${JSON.stringify(value)} is not a value of the setting "${name}"`);
      if (record.key !== null) persist(record.key, JSON.stringify(value));
      change(name, value);
    },
    reset(name) {
      const record = RECORDS[name];
      if (record.key !== null) persist(record.key, null);
      change(name, record.defaultValue(context));
    },
    subscribe(name, listener) {
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      set.add(listener);
      return () => void set.delete(listener);
    },
    dispose() {
      target?.removeEventListener("storage", onStorage);
    },
  };
}

let shared: SettingsStore | null = null;

/** The interface's one store over the web view's local storage, created on first use. */
export function sharedSettingsStore(): SettingsStore {
  return (shared ??= createSettingsStore());
}

const StoreContext = createContext<SettingsStore | null>(null);

/** Hands a store to the hooks below it; without one they use the shared store. */
export function SettingsProvider({ store, children }: { store: SettingsStore; children?: ReactNode }) {
  return createElement(StoreContext.Provider, { value: store }, children);
}

export function useSettingsStore(): SettingsStore {
  return useContext(StoreContext) ?? sharedSettingsStore();
}

/** One record's value with its setter and reset; re-renders on every change. */
export function useStored<N extends RecordName>(
  name: N,
): [StoredValues[N], (value: StoredValues[N]) => void, () => void] {
  const store = useSettingsStore();
  const subscribe = useCallback((listener: () => void) => store.subscribe(name, listener), [store, name]);
  const value = useSyncExternalStore(subscribe, () => store.get(name));
  const set = useCallback((next: StoredValues[N]) => store.set(name, next), [store, name]);
  const reset = useCallback(() => store.reset(name), [store, name]);
  return [value, set, reset];
}

/** A setting of the registry, bound like useStored. */
export function useSetting<N extends SettingName>(name: N) {
  return useStored(name);
}
