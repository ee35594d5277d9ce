// The fake host: every port of the contract, recording each call, answering
// with defaults that behave like a small desktop (an in-memory asset store,
// a local MCP switch) or with answers a test scripts, and raising the events
// a test asks for. Unit tests and the browser harness share it.
import { capabilityRecord, type CapabilityName } from "../host/capabilities";
import type { AssetCheck, CapabilityNotice, TessaronHost } from "../host/contract";
import { desktopCapabilities } from "../host/desktop";
import { flagValues, type FeatureFlags } from "../service/telemetry/flags";
import { isAssetId } from "../host/local-assets";
import type { CapturedClipboard, CaptureFailure, CaptureOrigin, ClipboardSettingsStatus, SystemAccess } from "../host/native";
import { isValidShortcut, unquotedShortcut } from "../host/shortcut";
import type { UploadSource, UploadTicket } from "../host/native";
import { UploadError } from "../host/upload";

export interface FakeCall {
  /** The port member, such as "clipboard.paste" or "start". */
  path: string;
  args: unknown[];
}

export interface FakeHostOptions {
  kind?: string;
  /** Replaces entries of the desktop host's Linux column. */
  capabilities?: Partial<Record<CapabilityName, boolean>>;
  capabilityNotices?: Partial<Record<CapabilityName, CapabilityNotice>>;
  /** Ports or port members left out, such as "screenshot" or "clipboard.paste". */
  omit?: readonly string[];
  webAppBaseUrl?: string;
  version?: string;
  /** Feature flags the flags port delivers over the defaults. */
  flags?: Partial<FeatureFlags>;
}

export type FakeAnswer = (...args: never[]) => unknown;

export interface FakeHost {
  host: TessaronHost;
  readonly calls: FakeCall[];
  /** The arguments of every call of one member, in order. */
  callsTo(path: string): unknown[][];
  /** Scripts a member: its calls run `answer` instead of the default. */
  answer(path: string, answer: FakeAnswer): void;
  /** Makes a member reject with `error`. */
  fail(path: string, error: unknown): void;
  /** Kept files by "itemId/assetId". */
  readonly assets: Map<string, Blob>;
  attachedCheck(): AssetCheck | null;
  /** Hands a capture to every subscriber, as a copy unless told it was dropped. */
  emitCapture(capture: CapturedClipboard, origin?: CaptureOrigin): void;
  emitCaptureFailure(failure: CaptureFailure): void;
  triggerShortcut(): void;
  blur(): void;
  /** How many capture subscribers are there now. */
  captureSubscribers(): number;
  /** Hands a session token to the sign-in port's listeners, as a code exchange would. */
  emitSessionToken(token: string): void;
  /** How many sign-in preparations are held now. */
  preparedSignIns(): number;
  /** Delivers new feature-flag values (over the defaults) to the flag listeners. */
  setFlags(flags: Partial<FeatureFlags>): void;
}

const DEFAULT_STATUS: ClipboardSettingsStatus = {
  enabled: false,
  clipboardIntegrationEnabled: false,
  sourceAttributionEnabled: false,
  sourceWebsiteEnabled: false,
  extensionConnected: false,
  siteAccessGranted: false,
  contentScriptRegistered: false,
  websiteSetupReady: false,
  epoch: 0,
};

const DEFAULT_ACCESS: SystemAccess = { loginItem: "disabled", pasteAccess: "granted", screenRecordingAccess: "granted" };

export function createFakeHost(options: FakeHostOptions = {}): FakeHost {
  const calls: FakeCall[] = [];
  const answers = new Map<string, FakeAnswer>();
  const assets = new Map<string, Blob>();
  const listeners = {
    captures: new Set<(capture: CapturedClipboard, origin: CaptureOrigin) => void>(),
    captureFailures: new Set<(failure: CaptureFailure) => void>(),
    shortcut: new Set<() => void>(),
    blur: new Set<() => void>(),
    sessionToken: new Set<(token: string) => void>(),
    flags: new Set<(flags: FeatureFlags) => void>(),
  };
  let flags: FeatureFlags = { ...flagValues(), ...options.flags };
  let preparedSignIns = 0;
  let check: AssetCheck | null = null;
  let mcpEnabled = false;
  let screenshotOpen = false;
  let blurInstalled = false;

  // A member that records its call, then runs the scripted answer or its default.
  function member<A extends unknown[], R>(path: string, fallback: (...args: A) => R | Promise<R>) {
    return (...args: A): Promise<R> => {
      calls.push({ path, args });
      const scripted = answers.get(path);
      try {
        return Promise.resolve(scripted ? ((scripted as (...a: A) => R)(...args) as R) : fallback(...args));
      } catch (error) {
        return Promise.reject(error);
      }
    };
  }
  // The same for members that answer at once (subscriptions, start).
  function syncMember<A extends unknown[], R>(path: string, fallback: (...args: A) => R) {
    return (...args: A): R => {
      calls.push({ path, args });
      const scripted = answers.get(path);
      return scripted ? (scripted as (...a: A) => R)(...args) : fallback(...args);
    };
  }
  const key = (itemId: string, assetId: string) => {
    if (!isAssetId(itemId) || !isAssetId(assetId)) throw new Error("Invalid clipboard asset id");
    return `${itemId}/${assetId}`;
  };
  const needCheck = () => {
    if (!check) throw new Error("Clipboard assets are not attached to the fake host");
  };
  const addTo = <T>(set: Set<T>, value: T) => {
    set.add(value);
    return () => void set.delete(value);
  };
  const hide = member("window.hide", () => undefined);

  const host: TessaronHost = {
    kind: options.kind ?? "fake",
    capabilities: capabilityRecord({ ...desktopCapabilities("linux", false), ...options.capabilities }),
    capabilityNotices: options.capabilityNotices ?? {},
    clipboard: {
      resolvesImageReferences: false,
      paste: member("clipboard.paste", () => {
        needCheck();
        return { missingTypes: [], fidelity: "original_formats" as const };
      }),
      copy: member("clipboard.copy", () => {
        needCheck();
        return { missingTypes: [], fidelity: "original_formats" as const };
      }),
      saveToFile: member("clipboard.saveToFile", () => {
        needCheck();
        return true;
      }),
      dragFiles: member("clipboard.dragFiles", () => needCheck()),
      warmDrag: member("clipboard.warmDrag", () => needCheck()),
      dragText: member("clipboard.dragText", () => undefined),
      dropTransfer: member("clipboard.dropTransfer", () => undefined),
      captures: {
        subscribe: syncMember(
          "clipboard.captures.subscribe",
          (callback: (capture: CapturedClipboard, origin: CaptureOrigin) => void) => addTo(listeners.captures, callback),
        ),
        subscribeFailures: syncMember("clipboard.captures.subscribeFailures", (callback: (failure: CaptureFailure) => void) =>
          addTo(listeners.captureFailures, callback),
        ),
      },
    },
    localAssets: {
      adopt: member("localAssets.adopt", (itemId: string, assetId: string) => {
        assets.set(key(itemId, assetId), new Blob([]));
      }),
      releaseCapture: member("localAssets.releaseCapture", () => undefined),
      put: member("localAssets.put", (itemId: string, assetId: string, blob: Blob) => {
        assets.set(key(itemId, assetId), blob);
      }),
      get: member("localAssets.get", (itemId: string, assetId: string) => assets.get(key(itemId, assetId)) ?? null),
      uploadSource: member("localAssets.uploadSource", (itemId: string, assetId: string): UploadSource | null =>
        assets.has(key(itemId, assetId)) ? { kind: "handle", handle: `item:${itemId}/${assetId}` } : null,
      ),
      deleteItem: member("localAssets.deleteItem", (itemId: string) => {
        for (const k of [...assets.keys()]) if (k.startsWith(`${itemId}/`)) assets.delete(k);
      }),
      clear: member("localAssets.clear", () => assets.clear()),
    },
    assetUploads: {
      describe: member("assetUploads.describe", (source: UploadSource) => {
        const blob = assets.get(source.handle.replace(/^item:/, ""));
        if (!blob) throw new UploadError("unsupported_source");
        return { byteLength: blob.size };
      }),
      put: member("assetUploads.put", (ticket: UploadTicket, _source: UploadSource, signal?: AbortSignal) => {
        if (signal?.aborted) throw new UploadError("aborted");
        return { byteLength: ticket.maxBytes };
      }),
    },
    localMcp: {
      getEnabled: member("localMcp.getEnabled", () => mcpEnabled),
      setEnabled: member("localMcp.setEnabled", (enabled: boolean) => (mcpEnabled = enabled)),
    },
    urls: { openUrl: member("urls.openUrl", () => undefined) },
    auth: {
      prepare: member("auth.prepare", () => {
        preparedSignIns += 1;
        let released = false;
        return () => {
          calls.push({ path: "auth.release", args: [] });
          if (released) return;
          released = true;
          preparedSignIns -= 1;
        };
      }),
      magicLinkCallbackURL: syncMember("auth.magicLinkCallbackURL", () =>
        preparedSignIns > 0 ? "/app-auth?port=1&state=fake&code_challenge=fake&code_challenge_method=S256" : "/app-auth",
      ),
      onSessionToken: syncMember("auth.onSessionToken", (listener: (token: string) => void) =>
        addTo(listeners.sessionToken, listener),
      ),
    },
    appInfo: {
      getVersion: member("appInfo.getVersion", () => options.version ?? "0.0.0"),
      getIdentifier: member("appInfo.getIdentifier", () => "app.tessaron.desktop"),
      getName: member("appInfo.getName", () => "Tessaron"),
      downloadURL: options.webAppBaseUrl ?? "https://app.tessaron.test",
    },
    shortcuts: {
      register: member("shortcuts.register", (shortcut: string) => {
        if (!isValidShortcut(unquotedShortcut(shortcut))) throw new Error(`Unsupported shortcut ${shortcut}`);
      }),
      unregister: member("shortcuts.unregister", () => undefined),
      onTriggered: syncMember("shortcuts.onTriggered", (callback: () => void) => addTo(listeners.shortcut, callback)),
    },
    window: {
      hide,
      show: syncMember("window.show", () => undefined),
      startDragging: member("window.startDragging", () => undefined),
      keepShownWhileChoosing: syncMember("window.keepShownWhileChoosing", () => () => undefined),
      hideOnBlur: syncMember("window.hideOnBlur", () => {
        if (blurInstalled) return;
        blurInstalled = true;
        listeners.blur.add(() => {
          if (!screenshotOpen) void hide();
        });
      }),
    },
    systemPreferences: {
      setAutoStart: member("systemPreferences.setAutoStart", () => undefined),
      setAutoPaste: member("systemPreferences.setAutoPaste", () => undefined),
      appliesAutoStartOnLaunch: false,
      readSystemAccess: member("systemPreferences.readSystemAccess", () => ({ ...DEFAULT_ACCESS })),
    },
    clipboardSettings: {
      read: member("clipboardSettings.read", () => ({ ...DEFAULT_STATUS })),
      setClipboardIntegration: member("clipboardSettings.setClipboardIntegration", () => undefined),
      setSourceAttribution: member("clipboardSettings.setSourceAttribution", () => undefined),
      setSourceWebsite: member("clipboardSettings.setSourceWebsite", () => undefined),
    },
    screenshot: {
      beginCapture: member("screenshot.beginCapture", () => {
        screenshotOpen = true;
        return { src: "asset://localhost/fake.png", pixelWidth: 1, pixelHeight: 1, frame: { x: 0, y: 0, width: 1, height: 1 } };
      }),
      presentCapture: member("screenshot.presentCapture", () => undefined),
      crop: member("screenshot.crop", () => new Uint8Array()),
      endCapture: member("screenshot.endCapture", () => {
        screenshotOpen = false;
      }),
    },
    flags: {
      subscribe: syncMember("flags.subscribe", (listener: (values: FeatureFlags) => void) => {
        listener(flags);
        return addTo(listeners.flags, listener);
      }),
      identify: syncMember("flags.identify", () => undefined),
    },
    start: syncMember("start", () => () => undefined),
    attachAssets: syncMember("attachAssets", (attached: AssetCheck) => {
      check = attached;
    }),
  };

  for (const path of options.omit ?? []) {
    const parts = path.split(".");
    let owner = host as unknown as Record<string, unknown>;
    for (const part of parts.slice(0, -1)) owner = owner[part] as Record<string, unknown>;
    delete owner[parts[parts.length - 1]!];
  }

  return {
    host,
    calls,
    callsTo: (path) => calls.filter((call) => call.path === path).map((call) => call.args),
    answer(path, answer) {
      answers.set(path, answer);
    },
    fail(path, error) {
      answers.set(path, () => {
        throw error;
      });
    },
    assets,
    attachedCheck: () => check,
    emitCapture: (capture, origin = "clipboard") => listeners.captures.forEach((callback) => callback(capture, origin)),
    emitCaptureFailure: (failure) => listeners.captureFailures.forEach((callback) => callback(failure)),
    triggerShortcut: () => listeners.shortcut.forEach((callback) => callback()),
    blur: () => listeners.blur.forEach((callback) => callback()),
    captureSubscribers: () => listeners.captures.size,
    emitSessionToken: (token) => listeners.sessionToken.forEach((listener) => listener(token)),
    preparedSignIns: () => preparedSignIns,
    setFlags(values) {
      flags = { ...flagValues(), ...values };
      listeners.flags.forEach((listener) => listener(flags));
    },
  };
}
