// The build settings the interface's unit tests start it with: a service
// and analytics address that no test reaches unless it overrides them (with
// the stand-in's), and the asset bucket's fixed values.
import type { BuildSettings } from "../src/shared/build-settings";

export const TEST_SETTINGS: Readonly<BuildSettings> = Object.freeze({
  version: "0.0.27",
  webApp: "https://app.example",
  analytics: "https://analytics.example",
  analyticsKey: "abc_0123456789012345678901234567890123456789012",
  assetBucket: "tessaron-assets",
  assetRegion: "us-east-1",
  assetServiceDomain: ".amazonaws.com",
});
