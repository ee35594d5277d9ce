// The entry marker as the account and the sign-in page use it: how the user
// entered the interface ("account", "local" or none), kept as a JSON text
// under "tessaron.entry" in the web view's local storage. The settings
// registry owns the key; this seam is what the account needs of it.
export type EntryChoice = "account" | "local" | null;

export const ENTRY_KEY = "tessaron.entry";

export interface EntryMarker {
  get(): EntryChoice;
  set(choice: EntryChoice): void;
  subscribe(listener: () => void): () => void;
}

/** A stored "account" or "local" is the marker; anything else reads as none. */
export function parseEntry(text: string | null): EntryChoice {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value === "account" || value === "local" ? value : null;
  } catch {
    return null;
  }
}

export function storedEntryMarker(storage: Pick<Storage, "getItem" | "setItem" | "removeItem">): EntryMarker {
  const listeners = new Set<() => void>();
  let choice = parseEntry(storage.getItem(ENTRY_KEY));
  return {
    get: () => choice,
    set(next) {
      if (next === choice) return;
      choice = next;
      if (next === null) storage.removeItem(ENTRY_KEY);
      else storage.setItem(ENTRY_KEY, JSON.stringify(next));
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}
