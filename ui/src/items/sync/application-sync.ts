// The application's side of sync: it hands out one engine per signed-in
// account (none while a local reset runs), remembers every engine so that
// the reset can stop them and wait, and answers the rejected-work
// operations (the list, the export file of one row with its kept files in
// Base64, the discard of rows with their copies) for the current sync
// account only, checked again against the store's bound account after
// every await.
import type { ItemSnapshot, RejectedSyncItem } from "../../host/item-records";
import type { ItemsClient } from "../client";
import type { SyncEngines } from "../reset";
import { assetDescriptors, type ApplicationAssetHooks } from "./assets";
import { createSyncEngine, type SyncEngine, type SyncEnvironment } from "./engine";
import { historyItemIds } from "./history";
import type { SyncCalls } from "./service";

export const ACCOUNT_CHANGED_DISCARD = "Account changed while discarding rejected work";
export const ACCOUNT_CHANGED_EXPORT = "Account changed while exporting rejected work";
export const REJECTED_NOT_AVAILABLE = "Rejected item is not available for this account";

/** The export file of one recovery row: its name, content type and JSON text. */
export interface RejectedExport {
  fileName: string;
  contentType: "application/json";
  text: string;
}

async function base64Of(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = "";
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

export interface ApplicationSync extends SyncEngines {
  /** A new engine for the account, or null while a reset runs or without a change subscription. */
  syncEngineFor(userId: string): SyncEngine | null;
  listRejectedSyncItems(): Promise<RejectedSyncItem[]>;
  exportRejectedSyncItem(itemId: string): Promise<RejectedExport>;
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
    async exportRejectedSyncItem(itemId) {
      const account = current;
      const available = account !== null && !resetting && (await boundIsCurrent(account));
      const row = available ? (await client.syncStore.listRejected()).find((r) => rowId(r) === itemId) : undefined;
      if (!row) throw new Error(REJECTED_NOT_AVAILABLE);
      const kept: Array<{ id: string; contentType: string; base64: string }> = [];
      const missingAssetIds: string[] = [];
      for (const asset of assetDescriptors(row.item as ItemSnapshot)) {
        const blob = typeof row.assetItemId === "string" ? await assets.readKept(row.assetItemId, asset.id) : null;
        if (blob) kept.push({ id: asset.id, contentType: asset.contentType, base64: await base64Of(blob) });
        else missingAssetIds.push(asset.id);
      }
      if (resetting || !(await boundIsCurrent(account!))) throw new Error(ACCOUNT_CHANGED_EXPORT);
      const file = { version: 1, item: row.item, reason: row.reason, recordedAt: row.recordedAt, assets: kept, missingAssetIds };
      return { fileName: `tessaron-rejected-${itemId}.json`, contentType: "application/json", text: JSON.stringify(file, null, 2) };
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
