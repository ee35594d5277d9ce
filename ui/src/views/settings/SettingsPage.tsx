// The settings page ("/settings"): the header (back to the history, the
// title, the search field, and the tabs "General" and "Enterprise" for a
// member of an enterprise), "No settings found." while a search matches
// nothing, and the active panel. The general panel holds every section the
// host offers, in order: launch on startup, updates, clipboard integration
// with auto paste and the app shortcut, privacy and AI, the consents,
// integrations, the account (with a pending enterprise invitation), the
// window managers, appearance, the footer and "Reset App"; the enterprise
// panel its administration and company sign-in areas (enterprise/). The
// search hides the panel's rows that do not hold its text (search.ts).
import { ArrowLeft, X } from "lucide";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { toast } from "sonner";
import { useAccount, useAiConsent } from "../../account/account-context";
import { setDialogOpen } from "../../app/dialog-flags";
import { useFrameFlags } from "../../app/feature-flags";
import { isOn } from "../../host/capabilities";
import { syncMessages, syncStatusText } from "../../items/sync/messages";
import { useSyncEngine, useSyncStatus } from "../../items/sync/provider";
import type { SystemAccess } from "../../host/native";
import type { TessaronHost } from "../../host/contract";
import { consentStoreOf, type ConsentCategory } from "../../service/telemetry/consent";
import { buildSettings } from "../../shared/build-settings";
import { useTranslator } from "../../shared/catalogue";
import { Icon } from "../../shared/icons";
import { PATHS, type Navigate } from "../../shared/paths";
import { useSettingsStore, useStored } from "../../settings/store";
import { THEME, type Theme } from "../../settings/theme";
import { AppMenuIconPicker } from "../app-menu-icon/AppMenuIconPicker";
import { ClipboardSection } from "./ClipboardSection";
import { AdministrationArea, InvitationBlock } from "./enterprise/AdministrationArea";
import { CompanySignInArea } from "./enterprise/CompanySignInArea";
import { useEnterpriseData, type EnterpriseData } from "./enterprise/data";
import "./enterprise/enterprise.css";
import { LocalMcpRow } from "./LocalMcp";
import { settingsPageMessages, type SettingsPageKey } from "./messages";
import { CheckboxRow, NoticeRow, SectionHeading, SettingsRow } from "./rows";
import { ROLE_ATTRIBUTE, usePanelSearch } from "./search";
import "./settings.css";

export interface SettingsPageProps {
  host: TessaronHost;
  navigate: Navigate;
}

const FOOTER = { [ROLE_ATTRIBUTE]: "footer" };

/** The last system-access reading: read when the page opens and whenever the window gains focus. */
function useSystemAccess(host: TessaronHost): [SystemAccess | null, () => Promise<SystemAccess | null>] {
  const [access, setAccess] = useState<SystemAccess | null>(null);
  const preferences = host.systemPreferences;
  const live = useRef(true);
  const read = useCallback(async () => {
    if (!preferences) return null;
    try {
      const next = await preferences.readSystemAccess();
      if (live.current) setAccess(next);
      return next;
    } catch (error) {
      console.error("Failed to read system access:", error);
      return null;
    }
  }, [preferences]);
  useEffect(() => {
    live.current = true;
    void read();
    const onFocus = () => void read();
    window.addEventListener("focus", onFocus);
    return () => {
      live.current = false;
      window.removeEventListener("focus", onFocus);
    };
  }, [read]);
  return [access, read];
}

type Tab = "general" | "enterprise";

export function SettingsPage({ host, navigate }: SettingsPageProps) {
  const t = useTranslator(settingsPageMessages);
  const enterprise = useEnterpriseData();
  const [chosenTab, setTab] = useState<Tab>("general");
  // The Enterprise tab exists only while there is an enterprise view.
  const tab: Tab = enterprise.view ? chosenTab : "general";
  const tabIds = useId();
  const [search, setSearch] = useState("");
  const searchField = useRef<HTMLInputElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const nothingFound = usePanelSearch(panel, search);
  const [access, readAccess] = useSystemAccess(host);
  const store = useSettingsStore();
  useEffect(() => {
    // A first visit stores System, which the theme rule then applies.
    if (!store.has("theme")) store.set("theme", THEME.system);
  }, [store]);

  return (
    <div className="settings-page">
      <div className="settings-header">
        <button type="button" className="icon-button" aria-label={t("page.back")} onClick={() => navigate(PATHS.history)}>
          <Icon glyph={ArrowLeft} />
        </button>
        <h1 className="settings-title">{t("page.title")}</h1>
        <span className="settings-divider" aria-hidden="true" />
        <div className="settings-search">
          <input
            ref={searchField}
            type="search"
            value={search}
            placeholder={t("page.search")}
            aria-label={t("page.search")}
            onChange={(event) => setSearch(event.target.value)}
          />
          {search !== "" && (
            <button
              type="button"
              className="icon-button icon-button-small settings-search-clear"
              aria-label={t("page.clearSearch")}
              onClick={() => {
                setSearch("");
                searchField.current?.focus();
              }}
            >
              <Icon glyph={X} size="small" />
            </button>
          )}
        </div>
        {enterprise.view && (
          <div
            className="settings-tabs"
            role="tablist"
            aria-label={t("page.tabs")}
            onKeyDown={(event) => {
              // The arrows, Home and End move between the tabs, choosing the one they reach.
              const order: Tab[] = ["general", "enterprise"];
              const at = order.indexOf(tab);
              const next =
                event.key === "ArrowRight" ? order[(at + 1) % order.length]
                : event.key === "ArrowLeft" ? order[(at + order.length - 1) % order.length]
                : event.key === "Home" ? order[0]
                : event.key === "End" ? order[order.length - 1]
                : undefined;
              if (!next) return;
              event.preventDefault();
              setTab(next);
              document.getElementById(`${tabIds}-${next}`)?.focus();
            }}
          >
            {(["general", "enterprise"] as const).map((name) => (
              <button
                key={name}
                type="button"
                role="tab"
                id={`${tabIds}-${name}`}
                aria-selected={tab === name}
                aria-controls={`${tabIds}-panel`}
                tabIndex={tab === name ? 0 : -1}
                onClick={() => setTab(name)}
              >
                {t(name === "general" ? "page.tabGeneral" : "page.tabEnterprise")}
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="settings-scroll">
        {nothingFound && (
          <p className="settings-empty" role="status">
            {t("page.noResults")}
          </p>
        )}
        <div
          className="settings-panel"
          ref={panel}
          {...(enterprise.view ? { id: `${tabIds}-panel`, role: "tabpanel", "aria-labelledby": `${tabIds}-${tab}` } : {})}
        >
          {tab === "enterprise" && enterprise.view ? (
            <>
              <AdministrationArea data={enterprise} view={enterprise.view} />
              {enterprise.sso && <CompanySignInArea data={enterprise} view={enterprise.sso} />}
            </>
          ) : (
            <GeneralPanel host={host} navigate={navigate} access={access} readAccess={readAccess} enterprise={enterprise} />
          )}
        </div>
      </div>
    </div>
  );
}

function GeneralPanel({
  host,
  navigate,
  access,
  readAccess,
  enterprise,
}: {
  host: TessaronHost;
  navigate: Navigate;
  access: SystemAccess | null;
  readAccess: () => Promise<SystemAccess | null>;
  enterprise: EnterpriseData;
}) {
  const t = useTranslator(settingsPageMessages);
  return (
    <>
      <LaunchRows host={host} access={access} readAccess={readAccess} />
      <UpdatesRows host={host} />
      <ClipboardSection host={host} access={access} />
      <PrivacyRows />
      <ConsentRows host={host} />
      {isOn(host.capabilities, "localMcp") && host.localMcp && (
        <>
          <SectionHeading>{t("integrations.title")}</SectionHeading>
          <LocalMcpRow port={host.localMcp} />
        </>
      )}
      <AccountRows navigate={navigate} enterprise={enterprise} />
      {isOn(host.capabilities, "windowManagerGuide") && (
        <>
          <SectionHeading>{t("windowManager.title")}</SectionHeading>
          <SettingsRow label={t("windowManager.text")} className="settings-row-stacked">
            <button type="button" onClick={() => navigate(PATHS.windowManager)}>
              {t("windowManager.show")}
            </button>
          </SettingsRow>
        </>
      )}
      <SectionHeading className="settings-heading-caps">{t("appearance.title")}</SectionHeading>
      <ThemeRow />
      <AppMenuIconRow host={host} />
      <Footer host={host} />
    </>
  );
}

function LaunchRows({
  host,
  access,
  readAccess,
}: {
  host: TessaronHost;
  access: SystemAccess | null;
  readAccess: () => Promise<SystemAccess | null>;
}) {
  const t = useTranslator(settingsPageMessages);
  const [autoStart, setAutoStart] = useStored("autoStart");
  const [changing, setChanging] = useState(false);
  const preferences = host.systemPreferences;
  const notice = host.capabilityNotices?.autoStart;
  const offered = preferences !== undefined && isOn(host.capabilities, "autoStart");

  const flip = async () => {
    if (!preferences) return;
    const next = !autoStart;
    setChanging(true);
    try {
      await preferences.setAutoStart(next);
      if (next) {
        const read = await preferences.readSystemAccess();
        if (read.loginItem === "requires-approval") throw new Error("The login item needs the user's approval");
      }
      setAutoStart(next);
    } catch (error) {
      console.error("Failed to change launch on startup:", error);
      toast.error(t("launch.failed"));
    } finally {
      setChanging(false);
      await readAccess();
    }
  };

  return (
    <>
      {offered && (
        <CheckboxRow
          label={t("launch.label")}
          description={t("launch.description")}
          checked={autoStart}
          disabled={changing}
          onChange={() => void flip()}
        />
      )}
      {access?.loginItem === "requires-approval" && <NoticeRow label={t("launch.label")} text={t("launch.approval")} />}
      {notice && <NoticeRow label={t("launch.label")} text={t("notice.text", { message: notice.message, fallback: notice.fallback })} />}
    </>
  );
}

function UpdatesRows({ host }: { host: TessaronHost }) {
  const t = useTranslator(settingsPageMessages);
  const [autoUpdate, setAutoUpdate] = useStored("autoUpdate");
  const flags = useFrameFlags();
  if (!isOn(host.capabilities, "appAutoUpdate")) {
    // Updates the program may not make itself: who makes them instead.
    const notice = host.capabilityNotices?.appAutoUpdate;
    if (!notice) return null;
    const text = t("notice.text", { message: notice.message, fallback: notice.fallback });
    return (
      <>
        <SectionHeading>{t("updates.title")}</SectionHeading>
        <CheckboxRow label={t("updates.label")} description={text} checked={false} disabled onChange={() => undefined} />
        <NoticeRow label={t("updates.label")} text={text} />
      </>
    );
  }
  const paused = !flags.autoUpdate;
  return (
    <>
      <SectionHeading>{t("updates.title")}</SectionHeading>
      <CheckboxRow
        label={t("updates.label")}
        description={paused ? t("updates.unavailable") : t("updates.description")}
        checked={autoUpdate && !paused}
        disabled={paused}
        onChange={() => setAutoUpdate(!autoUpdate)}
      />
      {paused && <NoticeRow label={t("updates.label")} text={t("updates.unavailable")} />}
    </>
  );
}

function PrivacyRows() {
  const t = useTranslator(settingsPageMessages);
  const { signedIn } = useAccount();
  const [autoTagging, setAutoTagging] = useStored("autoTagging");
  return (
    <>
      <SectionHeading>{t("privacy.title")}</SectionHeading>
      {signedIn && <AiFeaturesRow />}
      <CheckboxRow
        label={t("privacy.autoTagging")}
        description={t("privacy.autoTaggingDescription")}
        checked={autoTagging}
        onChange={() => setAutoTagging(!autoTagging)}
      />
    </>
  );
}

function AiFeaturesRow() {
  const t = useTranslator(settingsPageMessages);
  const { granted, isRevoking, consent } = useAiConsent();
  return (
    <SettingsRow label={t("privacy.ai")} className="settings-row-stacked">
      <p className="settings-muted">{granted ? t("privacy.aiAllowed") : t("privacy.aiNotAllowed")}</p>
      {granted ? (
        <button
          type="button"
          disabled={isRevoking}
          onClick={() => consent.revoke().catch((error: unknown) => console.error("Failed to revoke the AI consent:", error))}
        >
          {t("privacy.aiTurnOff")}
        </button>
      ) : (
        <button type="button" onClick={() => setDialogOpen("aiConsent", true)}>
          {t("privacy.aiReview")}
        </button>
      )}
    </SettingsRow>
  );
}

const CONSENT_LABELS: Record<ConsentCategory, SettingsPageKey> = {
  analytics: "improve.analytics",
  errorReporting: "improve.errorReporting",
};

function ConsentRows({ host }: { host: TessaronHost }) {
  const t = useTranslator(settingsPageMessages);
  const consent = consentStoreOf(host.consent);
  const [, rerender] = useState(0);
  useEffect(() => consent?.subscribe(() => rerender((n) => n + 1)), [consent]);
  if (!consent) return null;
  return (
    <>
      <SectionHeading>{t("improve.title")}</SectionHeading>
      {consent.categories.map((category) => (
        <CheckboxRow
          key={category}
          label={t(CONSENT_LABELS[category])}
          checked={consent.get(category) === "granted"}
          onChange={() => consent.set(category, consent.get(category) === "granted" ? "denied" : "granted")}
        />
      ))}
    </>
  );
}

/** The signed-in user's sync status; no row without a sync engine. */
function SyncStatusRow() {
  const t = useTranslator(syncMessages);
  const status = useSyncStatus(useSyncEngine());
  if (status === null) return null;
  const [key, values] = syncStatusText(status);
  return (
    <SettingsRow label={t("sync.label")}>
      <span className="settings-value" role="status">
        {t(key, values)}
      </span>
    </SettingsRow>
  );
}

function AccountRows({ navigate, enterprise }: { navigate: Navigate; enterprise: EnterpriseData }) {
  const t = useTranslator(settingsPageMessages);
  const { settled, isLoading, signedIn, user, account } = useAccount();
  if (!settled || (isLoading && !signedIn)) return null;
  return (
    <>
      <SectionHeading>{t("account.title")}</SectionHeading>
      {signedIn ? (
        <>
          <SettingsRow label={t("account.yours")}>
            <span className="settings-value">{user?.email ?? ""}</span>
          </SettingsRow>
          <SyncStatusRow />
          <SettingsRow label={t("account.delete")}>
            <button type="button" className="button-danger" onClick={() => setDialogOpen("deleteAccount", true)}>
              {t("account.delete")}
            </button>
          </SettingsRow>
          <SettingsRow label={t("account.signOut")}>
            <button
              type="button"
              onClick={() => account.signOut().catch((error: unknown) => console.error("Error signing out:", error))}
            >
              {t("account.signOut")}
            </button>
          </SettingsRow>
          {!enterprise.view && enterprise.pending && <InvitationBlock data={enterprise} invitation={enterprise.pending} />}
        </>
      ) : (
        <SettingsRow label={t("account.yours")}>
          <button type="button" onClick={() => navigate(PATHS.signIn, { search: { return: PATHS.settings } })}>
            {t("account.signIn")}
          </button>
        </SettingsRow>
      )}
    </>
  );
}

const THEME_CHOICES: ReadonlyArray<[SettingsPageKey, Theme]> = [
  ["appearance.dark", THEME.dark],
  ["appearance.system", THEME.system],
  ["appearance.light", THEME.light],
];

function ThemeRow() {
  const t = useTranslator(settingsPageMessages);
  const [theme, setTheme] = useStored("theme");
  const labelId = useId();
  return (
    <SettingsRow label={<span id={labelId}>{t("appearance.theme")}</span>}>
      <div className="settings-segmented" role="group" aria-labelledby={labelId}>
        {THEME_CHOICES.map(([label, value]) => (
          <button key={value} type="button" aria-pressed={theme === value} onClick={() => setTheme(value)}>
            {t(label)}
          </button>
        ))}
      </div>
    </SettingsRow>
  );
}

function AppMenuIconRow({ host }: { host: TessaronHost }) {
  const t = useTranslator(settingsPageMessages);
  const [icon, setIcon] = useStored("appMenuIcon");
  const windowPort = host.window;
  const holdWindow = windowPort?.keepShownWhileChoosing ? () => windowPort.keepShownWhileChoosing!() : undefined;
  return (
    <SettingsRow label={t("appearance.appMenuIcon")} className="settings-row-stacked">
      <AppMenuIconPicker
        value={icon}
        label={t("appearance.appMenuIcon")}
        onChange={setIcon}
        holdWindow={holdWindow}
      />
    </SettingsRow>
  );
}

function Footer({ host }: { host: TessaronHost }) {
  const t = useTranslator(settingsPageMessages);
  const [version] = useStored("interfaceVersion");
  const site = buildSettings.webApp;
  // Links leave the panel through the host, recorded by analytics where there is one.
  const follow = (event: string) => (click: { preventDefault(): void }) => {
    click.preventDefault();
    const track = (host.analytics as { track?: unknown } | undefined)?.track;
    if (typeof track === "function")
      Promise.resolve(track.call(host.analytics, event)).catch((error: unknown) =>
        console.error("Could not record the link:", error),
      );
    host.urls?.openUrl(site).catch((error: unknown) => console.error("Could not open the link:", error));
  };
  return (
    <>
      <p className="settings-footer settings-version" {...FOOTER}>
        {version ?? ""}
      </p>
      <p className="settings-footer" {...FOOTER}>
        <a href={site} onClick={follow("clicked_author_credit")}>
          {t("footer.credit")}
        </a>
      </p>
      <p className="settings-footer" {...FOOTER}>
        <a href={site} onClick={follow("clicked_visit_app_website")}>
          {t("footer.website")}
        </a>
        {t("footer.separator")}
        {t("footer.year")}
      </p>
      <button type="button" className="settings-reset button-danger" {...FOOTER} onClick={() => setDialogOpen("resetApp", true)}>
        {t("footer.reset")}
      </button>
    </>
  );
}
