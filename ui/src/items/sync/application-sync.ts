// The application's side of sync: it hands out one engine per signed-in
// account (none while a local reset runs), remembers every engine so that
// the reset can stop them and wait, and answers the rejected-work
// operations for the current sync account only, checked again against the
// store's bound account after every await.
import type { RejectedSyncItem } from "../../host/item-records";
import type { ItemsClient } from "../client";
import type { SyncEngines } from "../reset";
import type { ApplicationAssetHooks } from "./assets";
import { createSyncEngine, type SyncEngine, type SyncEnvironment } from "./engine";
import { historyItemIds } from "./history";
import type { SyncCalls } from "./service";

export const ACCOUNT_CHANGED_DISCARD = "Account changed while discarding rejected work";

export interface ApplicationSync extends SyncEngines {
  /** A new engine for the account, or null while a reset runs or without a change subscription. */
  syncEngineFor(userId: string): SyncEngine | null;
  listRejectedSyncItems(): Promise<RejectedSyncItem[]>;
  discardRejectedSyncItems(itemIds: string[]): Promise<void>;
}

export interface ApplicationSyncOptions {
  client: Pick<ItemsClient, "syncStore" | "sync" | "getItemsPage">;
  calls: SyncCalls;
  assets: ApplicationAssetHooks;
  remote?: { subscribe(listener: () => void): () => void };
  env: () => SyncEnvironment;
  log?: Pick<Console, "warn" | "error">;
}

export function createApplicationSync(options: ApplicationSyncOptions): ApplicationSync {
  const { client, calls, assets } = options;
  const engines = new Set<SyncEngine>();
  let resetting = false;
  let current: string | null = null;

  const rowId = (row: RejectedSyncItem) => (row.item as { id?: unknown } | undefined)?.id;
  const boundIsCurrent = async (account: string) =>
    current === account && (await client.syncStore.getSyncState("boundUserId")) === account && current === account;

  return {
    syncEngineFor(userId) {
      if (resetting || !client.sync?.subscribe) return null;
      current = userId;
      const engine = createSyncEngine({
        userId,
        store: client.syncStore,
        changes: client.sync,
        ...(options.remote ? { remote: options.remote } : {}),
        calls,
        assets,
        env: options.env(),
        historyItemIds: () => historyItemIds(client),
        ...(options.log ? { log: options.log } : {}),
      });
      engines.add(engine);
      return engine;
    },
    async listRejectedSyncItems() {
      const account = current;
      if (account === null || resetting) return [];
      if (!(await boundIsCurrent(account))) return [];
      const rows = await client.syncStore.listRejected();
      return !resetting && (await boundIsCurrent(account)) ? rows : [];
    },
    async discardRejectedSyncItems(itemIds) {
      const account = current;
      if (account === null || resetting) return;
      if (!(await boundIsCurrent(account))) return;
      const wanted = new Set(itemIds);
      const rows = (await client.syncStore.listRejected()).filter((row) => wanted.has(rowId(row) as string));
      if (rows.length === 0) return;
      if (!(await boundIsCurrent(account))) throw new Error(ACCOUNT_CHANGED_DISCARD);
      await client.syncStore.discardRejected(rows.map((row) => rowId(row) as string), account);
      await assets.discardRejected(rows);
    },
    setResetting(flag) {
      resetting = flag;
    },
    forgetAccount() {
      current = null;
    },
    async stopAll() {
      await Promise.all([...engines].map((engine) => engine.stopAndWait()));
    },
    forgetPushedWithoutAssets: () => assets.forgetPushedWithoutAssets(),
  };
}
