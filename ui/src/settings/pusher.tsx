// The settings pusher, mounted once by the application frame: starts the
// host, applies the theme, takes the system's launch-at-login state into the
// setting (or pushes it where the host wants that), pushes auto paste and the
// clipboard flags, installs hide-on-blur, reads the version, and registers
// the stored shortcut, with one toast for its problems. A start that leaves
// no shortcut to summon the window by shows the window.
import { useEffect, useMemo, useRef } from "react";
import { toast } from "sonner";
import { formatMessage } from "../shared/catalogue";
import { isOn, isShortcutCapable } from "../host/capabilities";
import type { TessaronHost } from "../host/contract";
import { isValidShortcut, unquotedShortcut } from "../host/shortcut";
import { createFlagRuns } from "./flag-runs";
import { settingsMessages } from "./messages";
import { useSettingsStore, useStored } from "./store";
import { followTheme } from "./theme";

/** The one toast identity of the stored shortcut's problems. */
export const SHORTCUT_TOAST_ID = "tessaron-stored-shortcut";

export function SettingsPusher({ host }: { host: TessaronHost }) {
  const store = useSettingsStore();
  const [theme] = useStored("theme");
  const [autoStart] = useStored("autoStart");
  const [autoPaste] = useStored("autoPaste");
  const [clipboardIntegration] = useStored("clipboardIntegration");
  const [sourceAttribution] = useStored("sourceAttribution");
  const [sourceWebsite] = useStored("sourceWebsite");
  const [shortcut] = useStored("shortcut");
  const { capabilities, systemPreferences, window: windowPort, appInfo, shortcuts } = host;

  useEffect(() => host.start?.(), [host]);

  useEffect(() => followTheme(theme), [theme]);

  const pushesAutoStart = systemPreferences !== undefined && systemPreferences.appliesAutoStartOnLaunch !== false;
  useEffect(() => {
    if (!systemPreferences || !pushesAutoStart) return;
    systemPreferences
      .setAutoStart(autoStart)
      .catch((error: unknown) => console.error("Failed to apply the launch-on-startup setting:", error));
  }, [systemPreferences, pushesAutoStart, autoStart]);

  useEffect(() => {
    if (!systemPreferences || pushesAutoStart) return;
    let live = true;
    systemPreferences.readSystemAccess().then(
      (access) => {
        if (live) store.set("autoStart", access.loginItem === "enabled");
      },
      (error: unknown) => console.error("Failed to read the launch-on-startup state:", error),
    );
    return () => {
      live = false;
    };
  }, [systemPreferences, pushesAutoStart, store]);

  const pushesAutoPaste = isOn(capabilities, "autoPaste") && systemPreferences !== undefined;
  useEffect(() => {
    if (!systemPreferences || !pushesAutoPaste) return;
    systemPreferences
      .setAutoPaste(autoPaste)
      .catch((error: unknown) => console.error("Failed to apply the auto-paste setting:", error));
  }, [systemPreferences, pushesAutoPaste, autoPaste]);

  const flagRuns = useMemo(createFlagRuns, []);
  const clipboardSettings = isOn(capabilities, "clipboardCapture") ? host.clipboardSettings : undefined;
  useEffect(() => {
    if (!clipboardSettings) return;
    flagRuns.start(clipboardSettings, { clipboardIntegration, sourceAttribution, sourceWebsite });
    return () => flagRuns.retire();
  }, [flagRuns, clipboardSettings, clipboardIntegration, sourceAttribution, sourceWebsite]);

  useEffect(() => windowPort?.hideOnBlur(), [windowPort]);

  useEffect(() => {
    if (!appInfo) return;
    let live = true;
    appInfo.getVersion().then(
      (version) => {
        if (live && typeof version === "string" && version !== "") store.set("interfaceVersion", version);
      },
      (error: unknown) => console.warn("Failed to read the program's version:", error),
    );
    return () => {
      live = false;
    };
  }, [appInfo, store]);

  const registers = isShortcutCapable(capabilities) && shortcuts !== undefined;
  // Only the first push is the start's: a shortcut cleared later (a reset)
  // does not bring the window up.
  const atStart = useRef(true);
  useEffect(() => {
    const starting = atStart.current;
    atStart.current = false;
    // Without a shortcut the window would stay hidden until the user found
    // another way in (the set-up is where one is made).
    const showForStart = () => {
      if (starting) windowPort?.show();
    };
    if (!registers || typeof shortcut !== "string" || shortcut === "") {
      toast.dismiss(SHORTCUT_TOAST_ID);
      if (registers) showForStart();
      return;
    }
    if (!isValidShortcut(unquotedShortcut(shortcut))) {
      toast.error(formatMessage(settingsMessages, "toast.shortcutUnsupported"), { id: SHORTCUT_TOAST_ID });
      showForStart();
      return;
    }
    // An answer for a shortcut that has been replaced since is ignored.
    let current = true;
    shortcuts.register(shortcut).then(
      () => {
        if (current) toast.dismiss(SHORTCUT_TOAST_ID);
      },
      (error: unknown) => {
        if (!current) return;
        showForStart();
        console.error("Failed to register the stored shortcut:", error);
        toast.error(formatMessage(settingsMessages, "toast.shortcutRegisterFailed"), {
          id: SHORTCUT_TOAST_ID,
          duration: Number.POSITIVE_INFINITY,
        });
      },
    );
    return () => {
      current = false;
    };
  }, [registers, shortcuts, shortcut, windowPort]);

  useEffect(() => () => void toast.dismiss(SHORTCUT_TOAST_ID), []);

  return null;
}
