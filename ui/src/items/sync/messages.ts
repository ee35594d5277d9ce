// Texts of sync (message catalogue "history"): the status the settings
// view shows in its Sync row.
import { defineCatalogue, LOCALE } from "../../shared/catalogue";
import type { SyncStatus } from "./engine";

export const syncMessages = defineCatalogue("history", {
  "sync.label": "Sync",
  "sync.idle": "Synced {time}",
  "sync.neverSynced": "Not synced yet",
  "sync.syncing": "Syncing…",
  "sync.offline": "You're offline. Changes sync when you reconnect.",
  "sync.error": "Sync failed. It will retry shortly.",
  "sync.signedOut": "Sign in again to keep syncing this device.",
  "sync.accountMismatch": "Sync is paused until you choose what to do with this device's items.",
});

export type SyncMessageKey = keyof typeof syncMessages.messages;

const SYNCED_TIME = new Intl.DateTimeFormat(LOCALE, { dateStyle: "medium", timeStyle: "short" });

/** The status text's key and values. */
export function syncStatusText(status: SyncStatus): [SyncMessageKey, Record<string, string>?] {
  if (status.state !== "idle") return [`sync.${status.state}`];
  if (status.lastSyncedAt === null) return ["sync.neverSynced"];
  return ["sync.idle", { time: SYNCED_TIME.format(status.lastSyncedAt) }];
}
