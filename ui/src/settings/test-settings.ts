// The settings of a test build: the program's tests point it at the stand-in
// service through TESSARON_TEST_SETTINGS, which only a test build of the
// program reads and hands to the page as window.tessaronTestSettings. Other
// builds compile this away and run with the built-in settings.
import type { BuildSettings } from "../shared/build-settings";

declare const __TESSARON_TEST_HOOKS__: boolean;

const OVERRIDABLE = ["webApp", "analytics"] as const;

export function runSettings(
  settings: BuildSettings,
  page: { tessaronTestSettings?: unknown } = globalThis as { tessaronTestSettings?: unknown },
): BuildSettings {
  if (!__TESSARON_TEST_HOOKS__) return settings;
  const overlay = page.tessaronTestSettings;
  if (typeof overlay !== "object" || overlay === null) return settings;
  const merged = { ...settings };
  for (const name of OVERRIDABLE) {
    const value = (overlay as Record<string, unknown>)[name];
    if (typeof value === "string" && value !== "") merged[name] = value;
  }
  return merged;
}
