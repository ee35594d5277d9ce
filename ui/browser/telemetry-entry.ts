// The interface's service client and telemetry, as the desktop interface
// builds them, pointed at the stand-in service the test names before the
// page loads (window.tessaronServiceOptions). The current flag values are
// shown in #flags; the test reaches both objects as window.tessaronServices.
import { createServiceClient, desktopClientInfo, logRequestFailure, type ServiceClient } from "../src/service/client";
import {
  bootTelemetry,
  createTelemetry,
  ERROR_REPORTING_KEY_PLACEHOLDER,
  type Telemetry,
} from "../src/service/telemetry/telemetry";

declare global {
  interface Window {
    tessaronServiceOptions?: { standin: string; analyticsHost: string; analyticsKey: string; reportingKey?: string };
    tessaronServices?: { client: ServiceClient; telemetry: Telemetry; booted: Promise<unknown> };
  }
}

const VERSION = "0.0.27";
const options = window.tessaronServiceOptions;
if (!options) throw new Error("The page needs window.tessaronServiceOptions");

const client = createServiceClient({
  baseURL: options.standin,
  getToken: () => localStorage.getItem("session_token"),
  clientInfo: desktopClientInfo(VERSION),
  onRequestFailed: logRequestFailure,
});
const telemetry = createTelemetry({
  analyticsHost: options.analyticsHost,
  analyticsKey: options.analyticsKey,
  errorReportingKey: options.reportingKey ?? ERROR_REPORTING_KEY_PLACEHOLDER,
  release: VERSION,
  environment: "production",
  version: VERSION,
  platform: "linux",
  sessionReplay: true,
});
telemetry.flags.subscribe((flags) => {
  document.getElementById("flags")!.textContent = JSON.stringify(flags);
});
const booted = bootTelemetry(telemetry, { version: VERSION, platform: "linux", autoUpdate: false, window });
window.tessaronServices = { client, telemetry, booted };
