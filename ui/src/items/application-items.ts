// The history's part of the application object: the items client over the
// command channel, the application item store on it, the sync engines'
// side when sync is configured, and the two local resets that sign-out,
// account deletion and the reset dialog call.
import type { TessaronHost } from "../host/contract";
import type { SettingsStore } from "../settings/store";
import { createItemsClient, type ItemsChannel, type ItemsClient } from "./client";
import { createLocalResets, type LocalResets } from "./reset";
import { createItemStore, type ItemStore, type SharingOptions } from "./store";
import type { ApplicationSync } from "./sync/application-sync";

export interface ApplicationItems extends LocalResets {
  client: ItemsClient;
  store: ItemStore;
  /** The sync engines' side; null without a sync configuration. */
  sync: ApplicationSync | null;
}

export interface ApplicationItemsOptions {
  channel: ItemsChannel;
  host: Pick<TessaronHost, "localAssets" | "shortcuts">;
  /** Present when sync is configured: shared collections go through the service. */
  sharing?: SharingOptions;
  /** Present when sync is configured: builds the sync side over the items client. */
  sync?: (client: ItemsClient) => ApplicationSync;
  storage?: Pick<Storage, "getItem" | "clear">;
  settings?: Pick<SettingsStore, "reset">;
}

export function createApplicationItems({ channel, host, sharing, sync, storage, settings }: ApplicationItemsOptions): ApplicationItems {
  const localAssets = host.localAssets;
  if (!localAssets) throw new Error("The host has no local asset store");
  const client = createItemsClient(channel);
  const store = createItemStore({ client, localAssets, ...(sharing ? { sharing } : {}) });
  const engines = sync ? sync(client) : null;
  const resets = createLocalResets({
    client,
    localAssets,
    ...(host.shortcuts ? { shortcuts: host.shortcuts } : {}),
    ...(engines ? { sync: engines } : {}),
    ...(storage ? { storage } : {}),
    ...(settings ? { settings } : {}),
  });
  return { client, store, sync: engines, ...resets };
}
