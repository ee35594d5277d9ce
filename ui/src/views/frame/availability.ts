// Which title-bar and menu actions are offered: an action is available when
// the host capability, the rollout flag and the account it needs all hold,
// and, for "App settings", when the settings page is there.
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
  views: { settingsPage: boolean },
): Availability {
  return {
    settings: views.settingsPage,
    screenshot: isOn(host.capabilities, "screenshot") && host.screenshot !== undefined,
    featureRequest: flags.featureRequest && signedIn,
    bugReport: flags.bugReport && signedIn,
  };
}
