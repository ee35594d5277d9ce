// The start of the interface, in its order: what is read in parallel at
// first, the automatic-update port, the service client and telemetry, the
// desktop host and the application object (whose assembly checks the host
// contract before anything else), the asset check handed to the host, the
// start of telemetry, then the mount.
import { createAssetLayer, type AssetLayer } from "./host/asset-layer";
import type { Channel } from "./host/channel";
import { checkHostContract, type OpaquePort, type TessaronHost } from "./host/contract";
import { createDesktopHost, PLATFORM_UNKNOWN, readPlatform, type DesktopHostOptions } from "./host/desktop";
import type { LinuxSupport } from "./host/native";
import { panelToasts, showSkippedFiles } from "./items/capture/toasts";
import { uploadPolicy } from "./host/storage-url";
import { createApplicationItems, type ApplicationItems } from "./items/application-items";
import type { ItemsChannel } from "./items/client";
import { createUploadPipeline, type UploadPipeline } from "./host/upload";
import type { ServiceClient } from "./service/client";
import { createServices, type Services } from "./service/services";
import { bootTelemetry, type Telemetry } from "./service/telemetry/telemetry";
import type { BuildSettings } from "./settings/build-settings";
import { sharedSettingsStore } from "./settings/store";

export interface Application {
  host: TessaronHost;
  assets: AssetLayer;
  /** The upload pipeline over the host's transport, absent on a host without one. */
  uploads: UploadPipeline | null;
  /** The one client of the maker's service. */
  service: ServiceClient;
  telemetry: Telemetry;
  /** The history's data layer and the local resets; absent without a command channel. */
  items: ApplicationItems | null;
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
}

/** Builds the application object; a host that breaks the contract stops it first. */
export function assembleApplication({ host, settings, remoteAllowed, download, services, itemsChannel }: AssembleOptions): Application {
  checkHostContract(host);
  const { service, telemetry } = services ?? createServices({ settings, platform: PLATFORM_UNKNOWN });
  const assets = createAssetLayer({
    localAssets: host.localAssets ?? missingStore(),
    download: download ?? ((itemId, assetId) => service.fetchAssetBytes(itemId, assetId)),
    ...(remoteAllowed ? { remoteAllowed } : {}),
  });
  const uploads = host.assetUploads
    ? createUploadPipeline(
        host.assetUploads,
        uploadPolicy(settings.assetBucket, settings.assetRegion, settings.assetServiceDomain),
      )
    : null;
  const items =
    itemsChannel && host.localAssets
      ? createApplicationItems({ channel: itemsChannel, host, settings: sharedSettingsStore() })
      : null;
  return { host, assets, uploads, service, telemetry, items };
}

function missingStore(): never {
  throw new Error("The host has no local asset store");
}

export interface StartOptions {
  channel: Channel;
  settings: BuildSettings;
  /** Opens the credential-backed storage of the session token. */
  openTokenStorage?: () => Promise<unknown>;
  /** The stored session token, read as each service request is sent. */
  getToken?: () => string | null | undefined | Promise<string | null | undefined>;
  /** Creates the automatic-update port when updates are supported. */
  createAutoUpdatePort?: () => Promise<OpaquePort>;
  /** Builds the host; the desktop host unless a harness supplies another. */
  createHost?: (options: DesktopHostOptions) => TessaronHost;
  mount: (application: Application) => void;
}

async function autoUpdateSupported(channel: Channel, platform: string): Promise<boolean> {
  if (platform === PLATFORM_UNKNOWN) return false;
  try {
    return (await channel.invoke<boolean>("is_auto_update_supported")) === true;
  } catch (error) {
    console.warn("Automatic update support could not be read; updates are off:", error);
    return false;
  }
}

async function linuxSupport(channel: Channel, platform: string): Promise<LinuxSupport | string | null> {
  if (platform !== "linux") return null;
  try {
    return await channel.invoke<LinuxSupport | string>("get_linux_support");
  } catch (error) {
    console.warn("The desktop session could not be read:", error);
    return null;
  }
}

export async function startInterface(options: StartOptions): Promise<Application> {
  const { channel } = options;
  const platform = readPlatform(channel);
  const [, supported, support] = await Promise.all([
    options.openTokenStorage?.() ?? Promise.resolve(null),
    autoUpdateSupported(channel, platform),
    linuxSupport(channel, platform),
  ]);
  let autoUpdate: OpaquePort | undefined;
  if (supported && options.createAutoUpdatePort) {
    try {
      autoUpdate = await options.createAutoUpdatePort();
    } catch (error) {
      console.warn("Automatic updates are unavailable:", error);
    }
  }
  const services = createServices({
    settings: options.settings,
    platform,
    ...(options.getToken ? { getToken: options.getToken } : {}),
  });
  const { telemetry } = services;
  const createHost = options.createHost ?? createDesktopHost;
  const host = createHost({
    channel,
    webAppBaseUrl: options.settings.webApp,
    platform,
    linuxSupport: support,
    analytics: telemetry.analytics,
    errors: telemetry.errors,
    flags: telemetry.flags,
    consent: telemetry.consent,
    onFilesSkipped: showSkippedFiles(panelToasts),
    ...(autoUpdate ? { autoUpdate } : {}),
  });
  const application = assembleApplication({ host, settings: options.settings, services, itemsChannel: channel });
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
