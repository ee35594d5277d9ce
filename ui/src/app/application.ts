// The start of the interface, in its order: what is read in parallel at
// first (the session-token storage among it), the automatic-update port, the
// service client and telemetry, the desktop host and the application object
// (whose assembly checks the host contract before anything else, then builds
// the items data layer and the account on the token store), the asset check handed to the host, the
// start of telemetry, then the mount.
import { createAccount, type Account, type LocalReset } from "../account/account";
import { createAiConsent, type AiConsent } from "../account/ai-consent";
import { createTokenStore, memoryTokenStore, type CredentialStorage, type TokenStore } from "../account/credential-storage";
import { settingsEntryMarker, type EntryMarker } from "../account/entry";
import { createAssetLayer, type AssetLayer } from "../host/asset-layer";
import type { Channel } from "../host/channel";
import { checkHostContract, type OpaquePort, type TessaronHost } from "../host/contract";
import { createDesktopHost, PLATFORM_UNKNOWN, readPlatform, type DesktopHostOptions } from "../host/desktop";
import { nativeCommands } from "../host/generated/commands";
import type { LinuxSupport } from "../host/native";
import { dropTaker } from "../items/capture/drop";
import { panelToasts, showSkippedFiles } from "../items/capture/toasts";
import { uploadPolicy } from "../host/storage-url";
import { createApplicationItems, type ApplicationItems } from "../items/application-items";
import type { ItemsChannel, ItemsClient } from "../items/client";
import { createRemoteChanges, type RemoteChangeSource } from "../items/remote-changes";
import { createUploadPipeline, type UploadPipeline } from "../host/upload";
import { createApplicationSync } from "../items/sync/application-sync";
import { createAssetHooks } from "../items/sync/assets";
import { browserEnvironment, type SyncEnvironment } from "../items/sync/engine";
import { createSyncCalls } from "../items/sync/service";
import { createAiService, type AiService } from "../items/enrichment/service";
import { isOn } from "../host/capabilities";
import { createUploadStep, storedCountsAsUploaded } from "../items/sync/upload-step";
import { nanoid } from "nanoid";
import type { ServiceClient } from "../service/client";
import { createServices, type Services } from "../service/services";
import { bootTelemetry, type Telemetry } from "../service/telemetry/telemetry";
import type { BuildSettings } from "../shared/build-settings";
import { sharedSettingsStore } from "../settings/store";

export interface Application {
  host: TessaronHost;
  assets: AssetLayer;
  /** The upload pipeline over the host's transport, absent on a host without one. */
  uploads: UploadPipeline | null;
  /** The one client of the maker's service. */
  service: ServiceClient;
  telemetry: Telemetry;
  /** Changes made elsewhere, for the sync engine: the service's change feed, polled while it is down. */
  remoteChanges: RemoteChangeSource;
  /** The history's data layer and the local resets; absent without a command channel. */
  items: ApplicationItems | null;
  /** Where the session token is kept. */
  tokenStore: TokenStore;
  account: Account;
  aiConsent: AiConsent;
  /** The maker's AI work on items; null where the host offers no AI actions or no service is configured. */
  ai: AiService | null;
  entry: EntryMarker;
}

export interface AssembleOptions {
  host: TessaronHost;
  settings: BuildSettings;
  remoteAllowed?: () => boolean;
  download?: (itemId: string, assetId: string) => Promise<Blob>;
  /** The service client and telemetry; built from the settings unless given. */
  services?: Services;
  /** The command channel the items client speaks over. */
  itemsChannel?: ItemsChannel;
  /** The session token's store; held in memory unless given. */
  tokenStore?: TokenStore;
  /** The local reset of signing out and account deletion. */
  resetLocalData?: LocalReset;
  /** The entry marker; the shared settings store's unless given. */
  entry?: EntryMarker;
  /** Shows a failure the user must see. */
  showError?: (message: string) => void;
  /** The sync engines' timers, clock and signals; the page's unless given. */
  syncEnvironment?: () => SyncEnvironment;
}

// Without the items data layer (no command channel) signing out has nothing local to reset.
const noLocalReset: LocalReset = async () => undefined;

/** Builds the application object; a host that breaks the contract stops it first. */
export function assembleApplication(options: AssembleOptions): Application {
  const { host, settings, remoteAllowed, download, services, itemsChannel } = options;
  checkHostContract(host);
  const tokenStore = options.tokenStore ?? memoryTokenStore();
  const { service, telemetry } =
    services ?? createServices({ settings, platform: PLATFORM_UNKNOWN, getToken: tokenStore.get });
  // An object that storage already holds (412) counts as uploaded.
  const uploads = host.assetUploads
    ? createUploadPipeline(
        storedCountsAsUploaded(host.assetUploads),
        uploadPolicy(settings.assetBucket, settings.assetRegion, settings.assetServiceDomain),
      )
    : null;
  const assets = createAssetLayer({
    localAssets: host.localAssets ?? missingStore(),
    download: download ?? ((itemId, assetId) => service.fetchAssetBytes(itemId, assetId)),
    // Files not on this device come from the service while a session token is stored.
    remoteAllowed: remoteAllowed ?? (() => tokenStore.get() !== null),
    ...(host.assetUploads && uploads
      ? { uploadItemAssets: createUploadStep({ service, transport: host.assetUploads, pipeline: uploads }) }
      : {}),
  });
  // With the maker's service configured, shared collections go through it,
  // connected while a session token is stored.
  const sharing = settings.webApp ? { service, isConnected: () => tokenStore.get() !== null } : undefined;
  // Nothing is sent to the service before the sync engine listens.
  const remoteChanges = createRemoteChanges(service);
  const localAssets = host.localAssets;
  // With the maker's service configured, each signed-in account gets a sync engine.
  const sync =
    settings.webApp && localAssets
      ? (client: ItemsClient) =>
          createApplicationSync({
            client,
            calls: createSyncCalls(service),
            assets: createAssetHooks({
              localAssets,
              ...(uploads ? { uploadItemAssets: assets.uploadItemAssets } : {}),
              newId: () => nanoid(),
            }),
            remote: remoteChanges,
            env: options.syncEnvironment ?? (() => browserEnvironment()),
          })
      : undefined;
  const items =
    itemsChannel && localAssets
      ? createApplicationItems({
          channel: itemsChannel,
          host,
          settings: sharedSettingsStore(),
          ...(sharing ? { sharing } : {}),
          ...(sync ? { sync } : {}),
        })
      : null;
  const account = createAccount({
    service,
    tokenStore,
    ...(host.auth ? { auth: host.auth } : {}),
    resetLocalData: options.resetLocalData ?? items?.resetLocalData ?? noLocalReset,
    ...(host.urls ? { openUrl: host.urls.openUrl } : {}),
    ...(options.showError ? { showError: options.showError } : {}),
  });
  const aiConsent = createAiConsent(service, account);
  const ai = settings.webApp && isOn(host.capabilities, "aiActions") ? createAiService(service) : null;
  const entry = options.entry ?? settingsEntryMarker(sharedSettingsStore());
  return { host, assets, uploads, service, telemetry, remoteChanges, items, tokenStore, account, aiConsent, ai, entry };
}

function missingStore(): never {
  throw new Error("The host has no local asset store");
}

export interface AutoUpdatePortOptions {
  webAppOrigin: string;
  version: string;
  platform: string;
  /** Whether usage analytics is allowed now (the port's status ping is sent only then). */
  analyticsAllowed: () => boolean;
}

export interface StartOptions {
  channel: Channel;
  settings: BuildSettings;
  /** Opens the credential-backed storage of the session token (at most 4,000 ms for the vault). */
  openTokenStorage?: () => Promise<CredentialStorage>;
  /** Shows a failure the user must see. */
  showError?: (message: string) => void;
  /**
   * Creates the automatic-update port when updates are supported, with the
   * maker's web-app origin and the program's version from the configuration.
   */
  createAutoUpdatePort?: (options: AutoUpdatePortOptions) => Promise<OpaquePort>;
  /** Builds the host; the desktop host unless a harness supplies another. */
  createHost?: (options: DesktopHostOptions) => TessaronHost;
  mount: (application: Application) => void;
}

/**
 * Whether the program may update itself: its answer when it gave one (false
 * where its file is not the user's to replace), else nothing, which counts
 * as not supported.
 */
async function autoUpdateSupported(channel: Channel, platform: string): Promise<boolean | undefined> {
  if (platform === PLATFORM_UNKNOWN) return undefined;
  try {
    const answer: unknown = await nativeCommands(channel).isAutoUpdateSupported();
    return typeof answer === "boolean" ? answer : undefined;
  } catch (error) {
    console.warn("Automatic update support could not be read; updates are off:", error);
    return undefined;
  }
}

async function linuxSupport(channel: Channel, platform: string): Promise<LinuxSupport | string | null> {
  if (platform !== "linux") return null;
  try {
    return await nativeCommands(channel).getLinuxSupport();
  } catch (error) {
    console.warn("The desktop session could not be read:", error);
    return null;
  }
}

export async function startInterface(options: StartOptions): Promise<Application> {
  const { channel } = options;
  const platform = readPlatform(channel);
  const [storage, supported, support] = await Promise.all([
    options.openTokenStorage?.() ?? Promise.resolve(null),
    autoUpdateSupported(channel, platform),
    linuxSupport(channel, platform),
  ]);
  const tokenStore = storage ? createTokenStore(storage) : memoryTokenStore();
  const services = createServices({ settings: options.settings, platform, getToken: tokenStore.get });
  const { telemetry } = services;
  let autoUpdate: OpaquePort | undefined;
  if (supported === true && options.createAutoUpdatePort) {
    try {
      autoUpdate = await options.createAutoUpdatePort({
        webAppOrigin: new URL(options.settings.webApp).origin,
        version: options.settings.version,
        platform,
        analyticsAllowed: () => telemetry.consent.isGranted("analytics"),
      });
    } catch (error) {
      console.warn("Automatic updates are unavailable:", error);
    }
  }
  const createHost = options.createHost ?? createDesktopHost;
  const host = createHost({
    channel,
    webAppBaseUrl: options.settings.webApp,
    service: services.service,
    platform,
    linuxSupport: support,
    ...(supported !== undefined ? { autoUpdateSupported: supported } : {}),
    analytics: telemetry.analytics,
    errors: telemetry.errors,
    flags: telemetry.flags,
    consent: telemetry.consent,
    onFilesSkipped: showSkippedFiles(panelToasts),
    takeDrop: dropTaker(),
    ...(autoUpdate ? { autoUpdate } : {}),
  });
  const application = assembleApplication({
    host,
    settings: options.settings,
    services,
    itemsChannel: channel,
    tokenStore,
    ...(options.showError ? { showError: options.showError } : {}),
  });
  host.attachAssets?.(application.assets.assetCheck);
  bootTelemetry(telemetry, {
    version: options.settings.version,
    platform,
    autoUpdate: autoUpdate !== undefined,
    window,
  }).catch((error: unknown) => console.error("Telemetry could not start:", error));
  options.mount(application);
  return application;
}
