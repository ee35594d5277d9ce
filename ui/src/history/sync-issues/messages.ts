// Texts of the sync-issues panel (message catalogue "history"): its title
// and description, each record's text and status line, the reasons the
// cloud gives, the two actions and their labels, and the failure alert.
import { defineCatalogue } from "../../shared/catalogue";

export const syncIssuesMessages = defineCatalogue("history", {
  "sync.recovery.title": "Sync issues ({count})",
  "sync.recovery.description": "These local edits were not accepted by the server. Export them or explicitly discard them.",
  "sync.recovery.noText": "This item has no text content.",
  "sync.recovery.serverRestored": "The latest authorized server version of this item is restored in the list.",
  "sync.recovery.revoked": "Collection access was removed. This saved item is read-only recovery.",
  "sync.recovery.noServerCopy": "No authorized server version of this item is available.",
  "sync.recovery.export": "Export",
  "sync.recovery.exportItem": "Export rejected item {id}",
  "sync.recovery.discard": "Discard recovery",
  "sync.recovery.discardItem": "Discard rejected item {id}",
  "sync.recovery.actionError": "Could not complete this recovery action. Try again.",
  "sync.recovery.rejection.forbidden": "Permission changed",
  "sync.recovery.rejection.tooLarge": "Content exceeded the sync limit",
  "sync.recovery.rejection.invalid": "The server rejected this content",
  "sync.recovery.rejection.unsynced": "Not sent before switching accounts",
});

export type SyncIssuesMessageKey = keyof typeof syncIssuesMessages.messages;
