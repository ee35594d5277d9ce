// The section "Clipboard Integration": the three clipboard switches over the
// native status (read when the page opens and every 2 s while it stays open;
// the switches show what the native side holds), the website set-up dialog
// that turns website detection on once the status reports the set-up ready,
// auto paste, the permission and capability notices, and the "App Shortcut"
// part with the recorder.
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { useTranslator } from "../../shared/catalogue";
import { ModalDialog } from "../../shared/dialog/ModalDialog";
import { isOn, isShortcutCapable, type CapabilityName } from "../../host/capabilities";
import type { CapabilityNotice, TessaronHost } from "../../host/contract";
import type { ClipboardSettingsStatus, SystemAccess } from "../../host/native";
import { unquotedShortcut } from "../../host/shortcut";
import { displayShortcut } from "../../settings/shortcut-keys";
import { registerRecordedShortcut, ShortcutRecorder, useShortcutRecording, useSubmitGuard } from "../../settings/shortcut-recorder";
import { useSettingsStore, useStored } from "../../settings/store";
import { frameMessages } from "../frame/messages";
import { settingsPageMessages } from "./messages";
import { CheckboxRow, NoticeRow, SectionHeading } from "./rows";

/** How often the clipboard-settings status is read while the page is open. */
export const STATUS_POLL_MS = 2_000;

export const WEBSITE_DIALOG_ID = "source-website-setup-dialog";

const noticeOf = (host: TessaronHost, name: CapabilityName): CapabilityNotice | undefined => host.capabilityNotices?.[name];

/** Whether the section's heading shows, by the host and the last system-access reading. */
export function clipboardSectionShown(host: TessaronHost, access: SystemAccess | null): boolean {
  const { capabilities } = host;
  return (
    isOn(capabilities, "clipboardCapture") ||
    noticeOf(host, "clipboardCapture") !== undefined ||
    (host.systemPreferences !== undefined && isOn(capabilities, "autoPaste")) ||
    access?.pasteAccess === "not-granted" ||
    noticeOf(host, "autoPaste") !== undefined ||
    noticeOf(host, "globalShortcut") !== undefined ||
    noticeOf(host, "copy") !== undefined ||
    access?.screenRecordingAccess === "not-granted" ||
    access?.screenRecordingAccess === "unsupported-os" ||
    isOn(capabilities, "sourceAttribution")
  );
}

/** Whether the "App Shortcut" part shows: the host registers shortcuts and has a shortcut capability. */
export function shortcutPartShown(host: TessaronHost): boolean {
  return host.shortcuts !== undefined && isShortcutCapable(host.capabilities);
}

export function ClipboardSection({ host, access }: { host: TessaronHost; access: SystemAccess | null }) {
  const t = useTranslator(settingsPageMessages);
  const frame = useTranslator(frameMessages);
  const noticeText = (notice: CapabilityNotice) => t("notice.text", { message: notice.message, fallback: notice.fallback });
  const notices = {
    autoPaste: noticeOf(host, "autoPaste"),
    globalShortcut: noticeOf(host, "globalShortcut"),
    copy: noticeOf(host, "copy"),
    capture: noticeOf(host, "clipboardCapture"),
  };
  const screen = access?.screenRecordingAccess;
  return (
    <>
      {clipboardSectionShown(host, access) && (
        <>
          <SectionHeading>{t("clipboard.title")}</SectionHeading>
          <ClipboardSwitches host={host} />
          <AutoPasteRows host={host} access={access} />
          {notices.autoPaste && <NoticeRow label={t("autoPaste.label")} text={noticeText(notices.autoPaste)} />}
          {notices.globalShortcut && (
            <NoticeRow label={t("notice.globalShortcut")} badge={t("notice.unavailable")} text={noticeText(notices.globalShortcut)} />
          )}
          {notices.copy && <NoticeRow label={t("notice.copy")} text={noticeText(notices.copy)} />}
          {notices.capture && <NoticeRow label={t("notice.capture")} text={noticeText(notices.capture)} />}
          {screen === "not-granted" && <NoticeRow label={t("notice.screenshot")} text={frame("screenshot.accessNeeded")} />}
          {screen === "unsupported-os" && <NoticeRow label={t("notice.screenshot")} text={frame("screenshot.systemTooOld")} />}
        </>
      )}
      {shortcutPartShown(host) && <ShortcutPart host={host} />}
    </>
  );
}

/** The integration and source switches, their status polling and the website set-up dialog. */
function ClipboardSwitches({ host }: { host: TessaronHost }) {
  const t = useTranslator(settingsPageMessages);
  const store = useSettingsStore();
  const port = host.clipboardSettings;
  const capture = isOn(host.capabilities, "clipboardCapture") && port !== undefined;
  const [status, setStatus] = useState<ClipboardSettingsStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [dialogFailed, setDialogFailed] = useState(false);
  const busyNow = useRef(false);
  const dialogNow = useRef(false);
  dialogNow.current = dialogOpen;
  const enabling = useRef(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Enables website detection once the set-up is ready, while the dialog is open.
  const completeSetup = useCallback(
    async (read: ClipboardSettingsStatus) => {
      if (!port || !dialogNow.current || !read.websiteSetupReady || enabling.current) return;
      enabling.current = true;
      try {
        await port.setSourceWebsite(true);
        const after = await port.read();
        if (!live.current) return;
        setStatus(after);
        if (after.sourceWebsiteEnabled) {
          store.set("sourceWebsite", true);
          setDialogOpen(false);
        }
      } catch (error) {
        console.error("Failed to read or apply clipboard settings:", error);
        if (!live.current) return;
        setStatus(null);
        setDialogFailed(true);
      } finally {
        enabling.current = false;
      }
    },
    [port, store],
  );

  useEffect(() => {
    if (!port) return;
    let current = true;
    const read = () => {
      port.read().then(
        (next) => {
          if (!current) return;
          setStatus(next);
          void completeSetup(next);
        },
        (error: unknown) => {
          if (!current) return;
          if (dialogNow.current) {
            console.error("Failed to read or apply clipboard settings:", error);
            setDialogFailed(true);
          } else console.error("Failed to read the clipboard settings:", error);
          setStatus(null);
        },
      );
    };
    read();
    const timer = setInterval(read, STATUS_POLL_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [port, completeSetup]);

  const change = (apply: () => Promise<void>, stored: () => void) => {
    if (!port || busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setFailed(false);
    apply()
      .then(() => port.read())
      .then((next) => {
        if (!live.current) return;
        setStatus(next);
        stored();
      })
      .catch((error: unknown) => {
        console.error("Failed to apply clipboard setting:", error);
        if (!live.current) return;
        setStatus(null);
        setFailed(true);
      })
      .finally(() => {
        busyNow.current = false;
        if (live.current) setBusy(false);
      });
  };

  const integration = status?.clipboardIntegrationEnabled === true;
  const locked = status === null || busy || !capture;
  const sourceDescription = (onText: string) =>
    !capture ? t("clipboard.unavailable") : integration ? onText : t("clipboard.needsIntegration");
  const captureNotice = host.capabilityNotices?.clipboardCapture;

  const flipIntegration = () => {
    const next = !integration;
    change(
      () => port!.setClipboardIntegration(next),
      () => store.set("clipboardIntegration", next),
    );
  };
  const flipAttribution = () => {
    const next = !(status?.sourceAttributionEnabled === true);
    change(
      () => port!.setSourceAttribution(next),
      () => store.set("sourceAttribution", next),
    );
  };
  const flipWebsite = () => {
    if (busyNow.current) return;
    if (status?.sourceWebsiteEnabled === true) {
      change(
        () => port!.setSourceWebsite(false),
        () => store.set("sourceWebsite", false),
      );
      return;
    }
    setFailed(false);
    setDialogFailed(false);
    setDialogOpen(true);
    if (status) void completeSetup(status);
  };

  return (
    <>
      <CheckboxRow
        label={t("clipboard.integration")}
        description={
          capture
            ? t("clipboard.integrationDescription")
            : captureNotice
              ? t("notice.text", { message: captureNotice.message, fallback: captureNotice.fallback })
              : t("clipboard.unavailable")
        }
        checked={integration}
        disabled={locked}
        onChange={flipIntegration}
      />
      {isOn(host.capabilities, "sourceAttribution") && (
        <CheckboxRow
          label={t("clipboard.sourceApp")}
          description={sourceDescription(t("clipboard.sourceAppDescription"))}
          checked={status?.sourceAttributionEnabled === true}
          disabled={locked || !integration}
          onChange={flipAttribution}
        />
      )}
      <CheckboxRow
        label={t("clipboard.sourceWebsite")}
        description={sourceDescription(t("clipboard.sourceWebsiteDescription"))}
        checked={status?.sourceWebsiteEnabled === true}
        disabled={locked || !integration}
        onChange={flipWebsite}
      />
      {failed && (
        <p className="settings-row settings-error" role="alert">
          {t("clipboard.failed")}
        </p>
      )}
      <WebsiteSetupDialog open={dialogOpen} failed={dialogFailed} status={status} onClose={() => setDialogOpen(false)} />
    </>
  );
}

function WebsiteSetupDialog({
  open,
  failed,
  status,
  onClose,
}: {
  open: boolean;
  failed: boolean;
  status: ClipboardSettingsStatus | null;
  onClose: () => void;
}) {
  const t = useTranslator(settingsPageMessages);
  const steps = [
    ["website.connected", status?.extensionConnected === true],
    ["website.siteAccess", status?.siteAccessGranted === true],
    ["website.ready", status?.contentScriptRegistered === true],
  ] as const;
  return (
    <ModalDialog id={WEBSITE_DIALOG_ID} title={t("website.title")} open={open} onClose={onClose}>
      <p>{t("website.text")}</p>
      <ul className="settings-steps">
        {steps.map(([label, verified]) => (
          <li key={label} data-verified={verified}>
            {t("website.step", { label: t(label), state: verified ? t("website.verified") : t("website.waiting") })}
          </li>
        ))}
      </ul>
      <p className={failed ? "settings-error" : "settings-muted"} aria-live="polite">
        {failed ? t("website.failed") : t("website.notice")}
      </p>
      <div className="dialog-actions">
        <button type="button" onClick={onClose}>
          {t("website.close")}
        </button>
      </div>
    </ModalDialog>
  );
}

/** Auto paste: the switch while it can be changed, else an unavailable row where the host gives a notice. */
function AutoPasteRows({ host, access }: { host: TessaronHost; access: SystemAccess | null }) {
  const t = useTranslator(settingsPageMessages);
  const [autoPaste, setAutoPaste] = useStored("autoPaste");
  const [changing, setChanging] = useState(false);
  const preferences = host.systemPreferences;
  const notGranted = access?.pasteAccess === "not-granted";
  const notice = host.capabilityNotices?.autoPaste;
  if (!preferences || !isOn(host.capabilities, "autoPaste")) {
    if (!notice) return notGranted ? <NoticeRow label={t("autoPaste.label")} text={t("autoPaste.permission")} /> : null;
    return (
      <>
        <CheckboxRow label={t("autoPaste.unavailable")} checked={false} disabled onChange={() => undefined} />
        {notGranted && <NoticeRow label={t("autoPaste.label")} text={t("autoPaste.permission")} />}
      </>
    );
  }
  const flip = () => {
    const next = !autoPaste;
    setChanging(true);
    preferences
      .setAutoPaste(next)
      .then(() => setAutoPaste(next))
      .catch((error: unknown) => {
        console.error("Failed to change auto paste:", error);
        toast.error(t("autoPaste.failed"));
      })
      .finally(() => setChanging(false));
  };
  return (
    <>
      <CheckboxRow
        label={t("autoPaste.label")}
        description={t("autoPaste.description")}
        checked={autoPaste && !notGranted}
        disabled={changing || notGranted}
        onChange={flip}
      />
      {notGranted && <NoticeRow label={t("autoPaste.label")} text={t("autoPaste.permission")} />}
    </>
  );
}

/** "App Shortcut": the recorder, Apply, and the stored shortcut in display form. */
function ShortcutPart({ host }: { host: TessaronHost }) {
  const t = useTranslator(settingsPageMessages);
  const store = useSettingsStore();
  const [stored] = useStored("shortcut");
  const { recording, setRecording, clear } = useShortcutRecording();
  const valid = recording.text !== "" && recording.confirmed;
  const guard = useSubmitGuard(!valid);
  const apply = () =>
    guard.submit(() => {
      if (!valid) return;
      const text = unquotedShortcut(recording.text);
      void registerRecordedShortcut(host.shortcuts, text).then((registered) => {
        if (!registered) return;
        store.set("shortcut", text);
        clear();
      });
    });
  return (
    <>
      <SectionHeading>{t("shortcut.title")}</SectionHeading>
      <div className="settings-row settings-shortcut">
        <ShortcutRecorder recording={recording} setRecording={setRecording} error={guard.error} />
        <button type="button" className="button-primary" disabled={!valid} onClick={apply}>
          {t("shortcut.apply")}
        </button>
      </div>
      {typeof stored === "string" && stored !== "" && (
        <p className="settings-row settings-muted">{t("shortcut.current", { shortcut: displayShortcut(stored) })}</p>
      )}
    </>
  );
}
