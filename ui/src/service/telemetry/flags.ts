// The feature flags the interface reads: each flag's remote key at the
// analytics service and its value while the service has told us nothing.

export const FEATURE_FLAGS = {
  copyAgain: { remoteKey: "copy_again_button", default: false },
  save: { remoteKey: "save_button", default: false },
  rephrase: { remoteKey: "text_rephrase", default: false },
  translate: { remoteKey: "text_translate", default: false },
  ocr: { remoteKey: "image_ocr", default: false },
  describeImage: { remoteKey: "image_describe", default: false },
  featureRequest: { remoteKey: "feature_request_button", default: false },
  bugReport: { remoteKey: "bug_report_button", default: false },
  autoUpdate: { remoteKey: "desktop_auto_update", default: true },
} as const satisfies Record<string, { remoteKey: string; default: boolean }>;

export type FeatureFlag = keyof typeof FEATURE_FLAGS;
export type FeatureFlags = Record<FeatureFlag, boolean>;

const NAMES = Object.keys(FEATURE_FLAGS) as FeatureFlag[];

/** Every flag's value: the remote value of its key when known, else its default. */
export function flagValues(remote: (remoteKey: string) => boolean | undefined = () => undefined): FeatureFlags {
  const values = {} as FeatureFlags;
  for (const name of NAMES) {
    const { remoteKey, default: fallback } = FEATURE_FLAGS[name];
    values[name] = remote(remoteKey) ?? fallback;
  }
  return values;
}
