// The local resets: `resetLocalData` empties the history, the sync state,
// the local MCP setting and the kept files (when recovery is kept, only the
// folders of the emptied history's items go, the recovery copies stay), with
// every sync engine stopped first; `resetLocalApp` also drops the global
// shortcut and everything the interface keeps in local storage.
import type { LocalAssetsPort, ShortcutsPort } from "../host/contract";
import { readStored, RECORDS, type RecordName } from "../settings/registry";
import type { SettingsStore } from "../settings/store";
import type { ItemsClient } from "./client";
import { historyItemIds } from "./sync/history";

/** What the reset needs of the sync engines; the engine's issue fills it in. */
export interface SyncEngines {
  /** While marked, no engine is handed out and the rejected-work operations answer nothing. */
  setResetting(resetting: boolean): void;
  forgetAccount(): void;
  /** Stops every engine made so far; settles once their runs and start-ups have. */
  stopAll(): Promise<void>;
  /** Forgets which items were reported as pushed without their asset bytes. */
  forgetPushedWithoutAssets(): void;
}

export const NO_SYNC_ENGINES: SyncEngines = {
  setResetting: () => undefined,
  forgetAccount: () => undefined,
  stopAll: async () => undefined,
  forgetPushedWithoutAssets: () => undefined,
};

export interface LocalResetOptions {
  client: Pick<ItemsClient, "syncStore" | "resetLocalMcpSettings" | "getItemsPage">;
  localAssets: Pick<LocalAssetsPort, "clear" | "deleteItem">;
  shortcuts?: Pick<ShortcutsPort, "unregister">;
  sync?: SyncEngines;
  storage?: Pick<Storage, "getItem" | "clear">;
  /** The settings store whose values go back to their defaults with the storage. */
  settings?: Pick<SettingsStore, "reset">;
}

export interface LocalResets {
  resetLocalData(options?: { preserveRecovery?: boolean }): Promise<void>;
  resetLocalApp(options?: { preserveRecovery?: boolean }): Promise<void>;
}

/** The stored shortcut setting, or null when none is stored. */
export function storedShortcut(storage: Pick<Storage, "getItem">): string | null {
  const shortcut = readStored("shortcut", storage);
  return shortcut === null || shortcut === "" ? null : shortcut;
}

/** Unregisters the stored shortcut through the host, if any; a failure is only logged. */
export async function unregisterStoredShortcut(
  storage: Pick<Storage, "getItem">,
  shortcuts: Pick<ShortcutsPort, "unregister"> | undefined,
): Promise<void> {
  const shortcut = storedShortcut(storage);
  if (shortcut === null || !shortcuts) return;
  try {
    await shortcuts.unregister(shortcut);
  } catch (error) {
    console.error("Failed to unregister the shortcut during reset:", error);
  }
}

/**
 * Clears what the interface keeps in local storage: every setting of the
 * registry back to its default (the settings store's values with it), then
 * everything else, consent and entry choice included.
 */
export function clearLocalSettings(storage: Pick<Storage, "clear">, settings?: Pick<SettingsStore, "reset">): void {
  if (settings) for (const name of Object.keys(RECORDS) as RecordName[]) settings.reset(name);
  storage.clear();
}

export function createLocalResets({ client, localAssets, shortcuts, sync = NO_SYNC_ENGINES, storage, settings }: LocalResetOptions): LocalResets {
  const store = () => storage ?? window.localStorage;

  async function resetLocalData({ preserveRecovery = false } = {}): Promise<void> {
    sync.setResetting(true);
    try {
      sync.forgetAccount();
      await sync.stopAll();
      const emptied = preserveRecovery ? await historyItemIds(client) : [];
      const copies = preserveRecovery ? new Set((await client.syncStore.listRejected()).map((row) => row.assetItemId)) : null;
      await client.syncStore.resetAll(preserveRecovery);
      await client.resetLocalMcpSettings();
      if (!preserveRecovery) await localAssets.clear();
      // The previous account's files go with its history; the recovery copies stay.
      for (const itemId of emptied) if (!copies!.has(itemId)) await localAssets.deleteItem(itemId);
      sync.forgetPushedWithoutAssets();
    } finally {
      sync.setResetting(false);
    }
  }

  async function resetLocalApp({ preserveRecovery = true } = {}): Promise<void> {
    await unregisterStoredShortcut(store(), shortcuts);
    // Whoever uses the machine next starts without this user's choices.
    clearLocalSettings(store(), settings);
    await resetLocalData({ preserveRecovery });
  }

  return { resetLocalData, resetLocalApp };
}
