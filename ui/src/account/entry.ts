// The entry marker as the account and the sign-in page use it: how the user
// entered the interface ("account", "local" or none). The settings registry
// keeps it ("tessaron.entry"); this is the account's view of that record.
import type { EntryMarker as EntryChoiceValue } from "../settings/registry";
import type { SettingsStore } from "../settings/store";

export type EntryChoice = EntryChoiceValue;

export interface EntryMarker {
  get(): EntryChoice;
  /** None removes the stored marker. */
  set(choice: EntryChoice): void;
  subscribe(listener: () => void): () => void;
}

export function settingsEntryMarker(store: SettingsStore): EntryMarker {
  return {
    get: () => store.get("entry"),
    set: (choice) => (choice === null ? store.reset("entry") : store.set("entry", choice)),
    subscribe: (listener) => store.subscribe("entry", listener),
  };
}
