// The desktop interface's connections to the world outside the program: the
// service client of the maker's web service and the telemetry object, built
// from the program's settings. Neither sends anything until it is used (and
// telemetry not before consent).
import type { BuildSettings } from "../shared/build-settings";
import { createServiceClient, desktopClientInfo, logRequestFailure, type ServiceClient } from "./client";
import { createTelemetry, ERROR_REPORTING_KEY_PLACEHOLDER, type Telemetry } from "./telemetry/telemetry";

export interface Services {
  service: ServiceClient;
  telemetry: Telemetry;
}

export interface ServicesOptions {
  settings: BuildSettings;
  /** The platform name the shell reported, or "unknown". */
  platform: string;
  /** The stored session token, read as each request is sent. */
  getToken?: () => string | null | undefined | Promise<string | null | undefined>;
}

export function createServices({ settings, platform, getToken }: ServicesOptions): Services {
  const service = createServiceClient({
    baseURL: settings.webApp,
    clientInfo: desktopClientInfo(settings.version),
    onRequestFailed: logRequestFailure,
    ...(getToken ? { getToken } : {}),
  });
  const telemetry = createTelemetry({
    analyticsHost: settings.analytics,
    analyticsKey: settings.analyticsKey,
    errorReportingKey: ERROR_REPORTING_KEY_PLACEHOLDER,
    release: settings.version,
    environment: "production",
    version: settings.version,
    platform,
    sessionReplay: true,
  });
  return { service, telemetry };
}
