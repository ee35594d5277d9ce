// The program's settings compiled into the interface from config/app.json.
export interface BuildSettings {
  /** The program's version. */
  version: string;
  /** The maker's web app, the base of the service client and of downloads. */
  webApp: string;
  /** The analytics service's ingestion address and the project key there. */
  analytics: string;
  analyticsKey: string;
  /** The bucket and region settings of the object-storage rule. */
  assetBucket: string;
  assetRegion: string;
  /** The storage service's domain, with its leading dot. */
  assetServiceDomain: string;
}

declare const __TESSARON_SETTINGS__: BuildSettings;

export const buildSettings: BuildSettings = __TESSARON_SETTINGS__;
