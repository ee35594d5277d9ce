// The desktop host: the host contract over the shell's command channel, its
// plug-in commands and native events, with the capability record of the
// platform the shell reports.
import { createServiceClient, type ServiceClient } from "../service/client";
import { createDesktopAuth, type AuthPort } from "./auth";
import { capabilityRecord, isOn, type Capabilities, type CapabilityName } from "./capabilities";
import { asBytes, fsPlugin, subscribe, type Channel, type FsPlugin } from "./channel";
import { NATIVE_EVENTS, nativeCommands, pluginCalls } from "./generated/commands";
import type {
  AssetCheck,
  AssetUploadsPort,
  CapabilityNotice,
  ClipboardPort,
  OpaquePort,
  ScreenshotPort,
  TessaronHost,
} from "./contract";
import { createLocalAssets } from "./local-assets";
import { hostMessages } from "./messages";
import type {
  CapturedClipboard,
  CaptureFailure,
  CaptureOrigin,
  LinuxSupport,
  ScreenshotCapture,
  Skipped,
  UploadSource,
} from "./native";
import { isValidShortcut, unquotedShortcut } from "./shortcut";
import { UploadError, uploadErrorFrom } from "./upload";

/** The event the shell sends to a window's listeners when that window loses the focus. */
export const WINDOW_BLUR_EVENT = "tessaron://blur";

/**
 * How long an open capture waits to be presented (its overlay presents it
 * 350 ms after it opens at the latest) before the host ends it, which gives
 * the panel its frame back.
 */
export const CAPTURE_PRESENT_PATIENCE_MS = 2_000;

/**
 * Takes what is dropped onto the panel: stages it through the file-system
 * plug-in, warns of files left out and hands the capture on as a drop. The
 * capture road supplies it; the host only lends its file access.
 */
export type DropTaker = (
  content: DataTransfer,
  host: { fs: FsPlugin; onSkipped(skipped: Skipped): void; deliver(capture: CapturedClipboard): void },
) => Promise<void>;

/** Setting keys of local storage that the host reads or writes. */
export const SHORTCUT_KEY = "shortcut";
export const AUTO_PASTE_KEY = "auto_paste";

/**
 * Whether a save dialog is open. While it is, the window is not hidden. It
 * lives in memory, so a program ended with a dialog open leaves nothing
 * behind that would keep the window from hiding later.
 */
/**
 * Whether a native dialog of the page is open (the save dialog, a file
 * chooser): while one is, a blur of the window does not hide it. Each
 * opening answers its release; releasing twice counts once.
 */
export interface SaveDialogMarker {
  isOpen(): boolean;
  open(): () => void;
}

export function createSaveDialogMarker(): SaveDialogMarker {
  let open = 0;
  return {
    isOpen: () => open > 0,
    open: () => {
      open += 1;
      let released = false;
      return () => {
        if (released) return;
        released = true;
        open -= 1;
      };
    },
  };
}

export interface DesktopHostOptions {
  channel: Channel;
  /** The platform name, when it has been read already. */
  platform?: string;
  /** The maker's web app; where the user goes for a required update. */
  webAppBaseUrl: string;
  /** Present only when automatic updates are supported. */
  autoUpdate?: OpaquePort;
  /**
   * Whether the program said it may update itself; false where its file is
   * not the user's to replace (a package manager updates it).
   */
  autoUpdateSupported?: boolean;
  analytics?: OpaquePort;
  errors?: OpaquePort;
  consent?: OpaquePort;
  flags?: OpaquePort;
  /** The sign-in port; built over the channel and the service client unless given. */
  auth?: AuthPort;
  /** The client of the maker's service the sign-in's exchange goes through; a plain one over `webAppBaseUrl` unless given. */
  service?: ServiceClient;
  /** What the program reported of the desktop session at start, if it could. */
  linuxSupport?: LinuxSupport | string | null;
  saveDialog?: SaveDialogMarker;
  storage?: Pick<Storage, "getItem" | "setItem">;
  /** Shows the warning for files left out of a copy or a drop. */
  onFilesSkipped?: (skipped: Skipped) => void;
  /** Takes drops; without it the host offers no `dropTransfer`. */
  takeDrop?: DropTaker;
  document?: Pick<Document, "addEventListener" | "removeEventListener">;
}

export const PLATFORM_UNKNOWN = "unknown";

/** The platform name of the shell; "unknown" when it cannot be read. */
export function readPlatform(channel: Channel): string {
  try {
    return channel.platform();
  } catch (error) {
    console.warn("Could not read the platform; platform specific actions are off:", error);
    return PLATFORM_UNKNOWN;
  }
}

/** The desktop host's capability column for a platform. */
export function desktopCapabilities(platform: string, hasAutoUpdate: boolean): Capabilities {
  const known = platform === "linux" || platform === "macos";
  return capabilityRecord({
    clipboardCapture: true,
    sourceAttribution: known,
    paste: known,
    copy: true,
    fileDropIn: true,
    appUpdates: false,
    appAutoUpdate: known && hasAutoUpdate,
    nativeTextDragOut: known,
    fileDragOut: known,
    copyOriginalFormats: true,
    saveToFile: true,
    screenshot: known,
    globalShortcut: known,
    inPageShortcut: false,
    autoStart: true,
    autoPaste: known,
    windowHiding: true,
    aiActions: true,
    localMcp: true,
    windowManagerGuide: true,
  });
}

/**
 * Notices for capabilities that stay on but are limited by the session the
 * program runs in: no X11 display, no XTEST to send the paste keystroke, or a
 * Wayland compositor that lacks the protocol of a concern; and for automatic
 * updates when the program may not replace its own file, which whoever
 * installed it (a package manager) then updates.
 */
export function linuxCapabilityNotices(
  support: LinuxSupport | string | null | undefined,
  autoUpdateSupported?: boolean,
): Partial<Record<CapabilityName, CapabilityNotice>> {
  const m = hostMessages.messages;
  const updates: Partial<Record<CapabilityName, CapabilityNotice>> =
    autoUpdateSupported === false
      ? { appAutoUpdate: { status: "limited", message: m["notice.updates.message"], fallback: m["notice.updates.fallback"] } }
      : {};
  if (support === null || support === undefined) return updates;
  const notices: Partial<Record<CapabilityName, CapabilityNotice>> = { ...updates };
  const limited = (message: string, fallback: string): CapabilityNotice => ({ status: "limited", message, fallback });
  const wayland = typeof support === "string" ? support === "wayland" : support.sessionType === "wayland";
  const x11 = typeof support === "string" ? support === "x11" : support.globalShortcut === true;
  const canPaste = typeof support === "string" ? x11 : support.autoPaste === true;
  const canShoot = typeof support === "string" ? x11 : (support.screenshot ?? x11);
  if (!x11) {
    notices.globalShortcut = wayland
      ? limited(m["notice.wayland.shortcut.message"], m["notice.wayland.shortcut.fallback"])
      : limited(m["notice.x11.message"], m["notice.globalShortcut.fallback"]);
  }
  if (!canShoot) {
    notices.screenshot = limited(
      wayland ? m["notice.wayland.screenshot.message"] : m["notice.screenshot.message"],
      m["notice.screenshot.fallback"],
    );
  }
  if (!canPaste) {
    const message = wayland && typeof support !== "string" ? m["notice.wayland.paste.message"] : m["notice.paste.message"];
    notices.paste = limited(message, m["notice.paste.fallback"]);
    notices.autoPaste = limited(message, m["notice.paste.fallback"]);
  }
  if (wayland && typeof support !== "string") {
    if (support.capture === "x11")
      notices.clipboardCapture = limited(m["notice.wayland.capture.message"], m["notice.wayland.capture.fallback"]);
    if (support.sourceApp === false)
      notices.sourceAttribution = limited(m["notice.wayland.sourceApp.message"], m["notice.wayland.sourceApp.fallback"]);
  }
  return notices;
}

/** A stored value counts unless absent, empty, "null" or "false". */
export function isRealValue(value: string | null): boolean {
  return value !== null && value !== "" && value !== "null" && value !== "false";
}

function requireHandle(source: UploadSource): string {
  if (typeof source !== "object" || source === null || source.kind !== "handle" || typeof source.handle !== "string")
    throw new UploadError("unsupported_source");
  return source.handle;
}

export function createDesktopHost(options: DesktopHostOptions): TessaronHost {
  const { channel } = options;
  const { invoke } = channel;
  const native = nativeCommands(channel);
  const plugin = pluginCalls(channel);
  const storage = options.storage ?? window.localStorage;
  const saveDialog = options.saveDialog ?? createSaveDialogMarker();
  const doc = options.document ?? document;
  const platform = options.platform ?? readPlatform(channel);
  const capabilities = desktopCapabilities(platform, options.autoUpdate !== undefined);
  const capabilityNotices =
    platform === "linux" ? linuxCapabilityNotices(options.linuxSupport, options.autoUpdateSupported) : {};

  const onSkipped = options.onFilesSkipped ?? ((skipped: Skipped) => console.warn("Some files were left out:", skipped));
  let assetCheck: AssetCheck | null = null;
  let screenshotOpen = false;
  // The end of a capture that is not presented in time.
  let unpresented: ReturnType<typeof setTimeout> | undefined;
  let blurInstalled = false;
  const captureSubscribers = new Set<(capture: CapturedClipboard, origin: CaptureOrigin) => void>();

  const attached = (): AssetCheck => {
    if (!assetCheck) throw new Error("Clipboard assets are not attached to the desktop host");
    return assetCheck;
  };

  const hide = async () => {
    if (!isRealValue(storage.getItem(SHORTCUT_KEY)) || saveDialog.isOpen()) return;
    await native.hideWindow();
  };

  // A native drag failure is its text when it is one.
  const dragFailure = (fallback: string) => (error: unknown) => {
    throw new Error(typeof error === "string" ? error : fallback);
  };

  const deliver = (capture: CapturedClipboard, origin: CaptureOrigin) => {
    for (const subscriber of [...captureSubscribers]) subscriber(capture, origin);
  };

  const fs = fsPlugin(invoke);
  const { takeDrop } = options;
  const clipboard: ClipboardPort = {
    resolvesImageReferences: false,
    async paste(request) {
      attached();
      if (!isOn(capabilities, "paste"))
        throw new Error(capabilityNotices.paste?.message ?? hostMessages.messages["paste.unavailable"]);
      const result = await native.selectClipboardItem(request);
      await hide();
      return result;
    },
    async copy(request) {
      attached();
      return native.recopyClipboardItem(request);
    },
    async saveToFile(request) {
      attached();
      const release = saveDialog.open();
      try {
        return await native.saveToFile(request);
      } finally {
        release();
      }
    },
    async dragFiles(request) {
      attached();
      await native.startFileDrag(request).catch(dragFailure("Couldn't start the drag"));
    },
    async warmDrag({ itemId, assetIds }) {
      const check = attached();
      for (const assetId of assetIds) await check(itemId, assetId);
    },
    async dragText(request) {
      await native.startTextDrag(request).catch(dragFailure("Couldn't start the text drag"));
    },
    ...(takeDrop && {
      dropTransfer: (content: DataTransfer) => takeDrop(content, { fs, onSkipped, deliver: (capture) => deliver(capture, "drop") }),
    }),
    captures: {
      subscribe(callback) {
        captureSubscribers.add(callback);
        const stop = subscribe<CapturedClipboard>(
          channel,
          NATIVE_EVENTS.copyCreated,
          (capture) => callback(capture, "clipboard"),
          "Failed to listen for clipboard copies:",
        );
        return () => {
          captureSubscribers.delete(callback);
          stop();
        };
      },
      subscribeFailures(callback) {
        return subscribe<CaptureFailure>(channel, NATIVE_EVENTS.captureFailed, callback, "Failed to listen for lost copies:");
      },
    },
  };

  const assetUploads: AssetUploadsPort = {
    async describe(source) {
      const handle = requireHandle(source);
      try {
        return { byteLength: await native.describeClipboardAsset({ source: handle }) };
      } catch (error) {
        throw uploadErrorFrom(error);
      }
    },
    put(ticket, source, signal) {
      let handle: string;
      try {
        handle = requireHandle(source);
      } catch (error) {
        return Promise.reject(error);
      }
      if (signal?.aborted) return Promise.reject(new UploadError("aborted"));
      return new Promise((resolve, reject) => {
        // The native upload runs on; once aborted, its answer is ignored.
        const onAbort = () => reject(new UploadError("aborted"));
        signal?.addEventListener("abort", onAbort, { once: true });
        native.uploadClipboardAsset({
          source: handle,
          url: ticket.url,
          contentType: ticket.contentType,
          headers: ticket.headers,
          maxBytes: ticket.maxBytes,
        }).then(
          (byteLength) => {
            signal?.removeEventListener("abort", onAbort);
            resolve({ byteLength });
          },
          (error: unknown) => {
            signal?.removeEventListener("abort", onAbort);
            reject(uploadErrorFrom(error));
          },
        );
      });
    },
  };

  const screenshotPort: ScreenshotPort = {
    async beginCapture() {
      screenshotOpen = true;
      let capture: ScreenshotCapture;
      try {
        capture = await native.beginScreenshotCapture();
      } catch (error) {
        screenshotOpen = false;
        throw error;
      }
      clearTimeout(unpresented);
      unpresented = setTimeout(() => {
        console.error(`The screenshot was not shown within ${CAPTURE_PRESENT_PATIENCE_MS} ms; it is ended.`);
        screenshotPort.endCapture().catch((error: unknown) => console.error("Failed to close the screenshot overlay:", error));
      }, CAPTURE_PRESENT_PATIENCE_MS);
      return {
        src: channel.convertFileSrc(capture.path, "asset"),
        pixelWidth: capture.width,
        pixelHeight: capture.height,
        frame: capture.frame,
      };
    },
    async presentCapture() {
      clearTimeout(unpresented);
      await native.presentScreenshotCapture();
    },
    async crop({ sx, sy, width, height }) {
      // The bridge hands a binary reply over as an ArrayBuffer.
      return asBytes(await native.cropScreenshotCapture({ sx, sy, width, height }));
    },
    async endCapture(end) {
      clearTimeout(unpresented);
      try {
        await native.endScreenshotCapture({ keepPixels: end?.keepPixels ?? false });
      } finally {
        screenshotOpen = false;
      }
    },
  };

  const host: TessaronHost = {
    kind: "desktop",
    capabilities,
    capabilityNotices,
    clipboard,
    localAssets: createLocalAssets(fs),
    assetUploads,
    localMcp: {
      async getEnabled() {
        return (await native.getLocalMcpSettings()).enabled;
      },
      async setEnabled(enabled) {
        return (await native.setLocalMcpEnabled({ enabled })).enabled;
      },
    },
    urls: {
      async openUrl(url) {
        await plugin.openerOpenUrl({ url, with: undefined });
      },
    },
    auth:
      options.auth ??
      createDesktopAuth({ channel, service: options.service ?? createServiceClient({ baseURL: options.webAppBaseUrl }) }),
    appInfo: {
      getVersion: () => plugin.appVersion(),
      getIdentifier: () => plugin.appIdentifier(),
      getName: () => plugin.appName(),
      downloadURL: options.webAppBaseUrl,
    },
    shortcuts: {
      async register(shortcut) {
        const bare = unquotedShortcut(shortcut);
        if (!isValidShortcut(bare)) throw new Error(`Unsupported shortcut ${shortcut}`);
        await native.registerShortcut({ shortcut: bare });
      },
      async unregister(shortcut) {
        if (shortcut !== "") await native.unregisterShortcut({ shortcut });
      },
      onTriggered(callback) {
        return subscribe(channel, NATIVE_EVENTS.shortcut, () => callback(), "Failed to listen for the shortcut:");
      },
    },
    window: {
      hide,
      keepShownWhileChoosing: () => saveDialog.open(),
      show() {
        const failed = (error: unknown) => console.error("Could not show the window:", error);
        plugin.windowShow({}).catch(failed);
        plugin.windowSetAlwaysOnTop({ value: true }).catch(failed);
      },
      async startDragging() {
        await plugin.windowStartDragging({});
      },
      hideOnBlur() {
        if (blurInstalled) return;
        blurInstalled = true;
        subscribe(
          channel,
          WINDOW_BLUR_EVENT,
          () => {
            if (!screenshotOpen) hide().catch((error: unknown) => console.error("Could not hide the window:", error));
          },
          "Failed to listen for the window's blur:",
        );
      },
    },
    systemPreferences: {
      async setAutoStart(value) {
        await native.setAutoStart({ value });
      },
      async setAutoPaste(enabled) {
        await native.setItemSelectBehavior({ behavior: enabled ? 1 : 0 });
        storage.setItem(AUTO_PASTE_KEY, enabled ? "true" : "false");
      },
      appliesAutoStartOnLaunch: false,
      readSystemAccess: () => native.getSystemAccess(),
    },
    clipboardSettings: {
      read: () => native.getClipboardSettingsStatus(),
      async setClipboardIntegration(enabled) {
        await native.setClipboardIntegrationEnabled({ enabled });
      },
      async setSourceAttribution(enabled) {
        await native.setSourceAttributionEnabled({ enabled });
      },
      async setSourceWebsite(enabled) {
        await native.setSourceWebsiteEnabled({ enabled });
      },
    },
    screenshot: screenshotPort,
    start() {
      const suppress = (event: Event) => event.preventDefault();
      doc.addEventListener("contextmenu", suppress);
      const stopSkipped = subscribe<Skipped>(channel, NATIVE_EVENTS.fileSkipped, onSkipped, "Failed to listen for skipped files:");
      return () => {
        doc.removeEventListener("contextmenu", suppress);
        stopSkipped();
      };
    },
    attachAssets(check) {
      assetCheck = check;
    },
  };
  for (const [port, value] of Object.entries({
    autoUpdate: options.autoUpdate,
    analytics: options.analytics,
    errors: options.errors,
    consent: options.consent,
    flags: options.flags,
  }))
    if (value !== undefined) (host as unknown as Record<string, unknown>)[port] = value;
  return host;
}
