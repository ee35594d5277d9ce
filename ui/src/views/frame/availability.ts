// Which title-bar and menu actions are offered: an action is available when
// the host capability, the rollout flag and the account it needs all hold,
// and when the view it leads to is there (the settings page for "App
// settings", the overlay that shows a capture for the screenshot).
import type { TessaronHost } from "../../host/contract";
import { isOn } from "../../host/capabilities";
import type { FeatureFlags } from "../../service/telemetry/flags";

export interface Availability {
  settings: boolean;
  screenshot: boolean;
  featureRequest: boolean;
  bugReport: boolean;
}

export function availability(
  host: Pick<TessaronHost, "capabilities" | "screenshot">,
  flags: FeatureFlags,
  signedIn: boolean,
  views: { settingsPage: boolean; screenshotOverlay: boolean },
): Availability {
  return {
    settings: views.settingsPage,
    screenshot: isOn(host.capabilities, "screenshot") && host.screenshot !== undefined && views.screenshotOverlay,
    featureRequest: flags.featureRequest && signedIn,
    bugReport: flags.bugReport && signedIn,
  };
}
