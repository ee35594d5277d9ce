// The history's part of the application object: the items client over the
// command channel, the application item store on it, and the two local
// resets that sign-out, account deletion and the reset dialog call.
import type { TessaronHost } from "../host/contract";
import type { SettingsStore } from "../settings/store";
import { createItemsClient, type ItemsChannel, type ItemsClient } from "./client";
import { createLocalResets, type LocalResets, type SyncEngines } from "./reset";
import { createItemStore, type ItemStore, type SharingOptions } from "./store";

export interface ApplicationItems extends LocalResets {
  client: ItemsClient;
  store: ItemStore;
}

export interface ApplicationItemsOptions {
  channel: ItemsChannel;
  host: Pick<TessaronHost, "localAssets" | "shortcuts">;
  /** Present when sync is configured: shared collections go through the service. */
  sharing?: SharingOptions;
  sync?: SyncEngines;
  storage?: Pick<Storage, "getItem" | "clear">;
  settings?: Pick<SettingsStore, "reset">;
}

export function createApplicationItems({ channel, host, sharing, sync, storage, settings }: ApplicationItemsOptions): ApplicationItems {
  const localAssets = host.localAssets;
  if (!localAssets) throw new Error("The host has no local asset store");
  const client = createItemsClient(channel);
  const store = createItemStore({ client, localAssets, ...(sharing ? { sharing } : {}) });
  const resets = createLocalResets({
    client,
    localAssets,
    ...(host.shortcuts ? { shortcuts: host.shortcuts } : {}),
    ...(sync ? { sync } : {}),
    ...(storage ? { storage } : {}),
    ...(settings ? { settings } : {}),
  });
  return { client, store, ...resets };
}
