// The history page with its collection tabs, collections panel, tags and
// sync issues for the browser tests (window.collectionsPage): the application assembled as
// the program assembles it, its service client pointed at the stand-in with
// the session token in memory (signed in through the stand-in's session
// lookup when a token is given), over the fake host and the fake items
// service.
import "../../src/shared/styles";
import { memoryTokenStore } from "../../src/account/credential-storage";
import { assembleApplication } from "../../src/app/application";
import { INITIAL_VIEW_STATE, useViewState } from "../../src/app/dialog-flags";
import type { Collection, Item, RejectedSyncItem } from "../../src/host/item-records";
import type { ItemsFilter } from "../../src/items/filter";
import type { ItemsRuntime } from "../../src/items/runtime";
import { buildSettings } from "../../src/shared/build-settings";
import { sharedSettingsStore } from "../../src/settings/store";
import { THEME } from "../../src/settings/theme";
import { createFakeHost } from "../../src/testing/fake-host";
import { createFakeItems, type FakeItems } from "../../src/testing/fake-native";
import { mountFramed, unmountFramed } from "../frame-mount";

export interface CollectionsPageOptions {
  /** The stand-in's address. */
  service: string;
  /** The stored session token; signed out without one. */
  token?: string;
  /** The items, newest first. */
  items?: Array<Partial<Item>>;
  collections?: Array<Partial<Collection> & { id: string; name: string }>;
  /** The sync account the device is bound to. */
  boundUserId?: string;
  /** Recovery rows of the bound account (shown in the sync issues once signed in). */
  rejected?: RejectedSyncItem[];
  theme?: "light" | "dark";
}

export interface CollectionsPage {
  open(options: CollectionsPageOptions): Promise<void>;
  filter(): ItemsFilter;
  /** The item commands sent, with their arguments. */
  calls(cmd: string): Array<Record<string, unknown>>;
  collections(): Promise<Collection[]>;
  /** Makes an item command reject with `error` from now on. */
  fail(cmd: string, error: unknown): void;
  /** Makes the next call of an item command reject with `error`. */
  failOnce(cmd: string, error: unknown): void;
}

declare global {
  interface Window {
    collectionsPage?: CollectionsPage;
  }
}

let native: FakeItems | null = null;
let runtime: ItemsRuntime | null = null;

window.collectionsPage = {
  async open(options) {
    unmountFramed();
    useViewState.setState({ ...INITIAL_VIEW_STATE });
    localStorage.clear();
    localStorage.setItem("tessaron.entry", JSON.stringify("local"));
    localStorage.setItem("tessaron.shortcutSetupSkipped", "true");
    // The theme asked for, else the system's.
    if (options.theme) sharedSettingsStore().set("theme", options.theme === "dark" ? THEME.dark : THEME.light);
    else sharedSettingsStore().reset("theme");
    native = createFakeItems({ copyAnswers: true });
    for (const c of options.collections ?? []) {
      const { id, name, color, icon, visibility, members } = c;
      await native.channel.invoke("items_create_collection", { request: { id, name, color, icon, visibility, members } } as never);
      if (c.role || c.ownerEmail || c.ownerId || c.canManage !== undefined || c.audience)
        await native.channel.invoke("items_sync_apply_remote", { snapshots: [], collections: [{ ...c, deletedAt: null }] } as never);
    }
    const items = options.items ?? [];
    native.seed(items.length, (i) => items[items.length - 1 - i]!);
    if (options.boundUserId) native.answer("items_sync_get_state", ({ key }) => (key === "boundUserId" ? options.boundUserId : null));
    let rejected = options.rejected ?? [];
    native.answer("items_sync_list_rejected", () => rejected);
    native.answer("items_sync_discard_rejected", ({ itemIds }) => {
      rejected = rejected.filter((row) => !(itemIds as string[]).includes((row.item as { id: string }).id));
      return null;
    });
    const fake = createFakeHost();
    const tokenStore = memoryTokenStore();
    if (options.token) tokenStore.set(options.token);
    const application = assembleApplication({
      host: fake.host,
      settings: { ...buildSettings, webApp: options.service },
      tokenStore,
      itemsChannel: native.channel,
    });
    fake.host.attachAssets?.(application.assets.assetCheck);
    await application.account.refresh();
    // The signed-in user becomes the sync account (its engine is not started: this page pushes nothing).
    const { userId } = application.account.getState();
    if (options.rejected && userId !== null) application.items!.sync?.syncEngineFor(userId);
    runtime = await mountFramed(application, '[role="tablist"]');
  },
  filter: () => runtime!.state.getState().filter,
  calls: (cmd) => native!.callsTo(cmd as never),
  collections: () => native!.channel.invoke("items_list_collections" as never) as Promise<Collection[]>,
  fail: (cmd, error) => native!.fail(cmd as never, error),
  failOnce: (cmd, error) => native!.failOnce(cmd as never, error),
};
document.body.dataset.ready = "true";
