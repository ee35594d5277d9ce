// The settings page on the fake host under jsdom, with a settings store over
// local storage and an account held still: launch on startup (stored only on
// success, an approval that is still needed counting as a failure), auto
// paste against the paste access, the clipboard switches over the native
// status (polled every 2 s, a failed change shown inline), the website
// set-up that turns detection on only once the status reports it ready, the
// local MCP dialog, the shortcut's Apply, the consents, the theme, and the
// rows that follow the account and the host's capabilities.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AccountProvider } from "../../account/account-context";
import type { SyncEngine, SyncStatus } from "../../items/sync/engine";
import { SyncEngineProvider } from "../../items/sync/provider";
import type { Account, AccountState } from "../../account/account";
import type { AiConsent } from "../../account/ai-consent";
import type { EntryMarker } from "../../account/entry";
import type { Application } from "../../app/application";
import { ApplicationProvider } from "../../app/application-context";
import { INITIAL_VIEW_STATE, useViewState } from "../../app/dialog-flags";
import { FrameFlagsProvider } from "../../app/feature-flags";
import { flagValues, type FeatureFlags } from "../../service/telemetry/flags";
import { HttpRequestError, type ServiceClient } from "../../service/client";
import type { ClipboardSettingsStatus } from "../../host/native";
import { createConsentStore } from "../../service/telemetry/consent";
import { createSettingsStore, SettingsProvider, type SettingsStore } from "../../settings/store";
import { createFakeHost, type FakeHost, type FakeHostOptions } from "../../testing/fake-host";
import { MCP_CONFIGURATION } from "./LocalMcp";
import { SettingsPage } from "./SettingsPage";
import { STATUS_POLL_MS } from "./ClipboardSection";

const SIGNED_OUT: AccountState = { signedIn: false, userId: null, user: null, settled: true, isLoading: false, credentialError: false };
const SIGNED_IN: AccountState = { ...SIGNED_OUT, signedIn: true, userId: "u1", user: { id: "u1", email: "ada@example.test" } };

function stillAccount(state: AccountState) {
  const signOut = vi.fn(async () => undefined);
  const account = {
    getState: () => state,
    subscribe: () => () => undefined,
    refresh: async () => undefined,
    listenForSessionTokens: () => () => undefined,
    signOut,
  } as unknown as Account;
  const consentState = { status: null, granted: false, isLoading: false, isGranting: false, isRevoking: false };
  const aiConsent = {
    getState: () => consentState,
    subscribe: () => () => undefined,
  } as unknown as AiConsent;
  const entry = { get: () => "local", set: () => undefined, subscribe: () => () => undefined } as unknown as EntryMarker;
  return { account, aiConsent, entry, signOut };
}

const STATUS: ClipboardSettingsStatus = {
  enabled: true,
  clipboardIntegrationEnabled: true,
  sourceAttributionEnabled: false,
  sourceWebsiteEnabled: false,
  extensionConnected: false,
  siteAccessGranted: false,
  contentScriptRegistered: false,
  websiteSetupReady: false,
  epoch: 1,
};

/** The service as an account outside any enterprise finds it (the Enterprise tab has its own tests). */
const NO_ENTERPRISE = {
  get: async (path: string) => {
    throw new HttpRequestError(404, `Not a member: ${path}`);
  },
} as unknown as ServiceClient;

let store: SettingsStore | null = null;
beforeEach(() => useViewState.setState({ ...INITIAL_VIEW_STATE }));
afterEach(() => {
  store?.dispose();
  store = null;
  vi.useRealTimers();
});

/** Lets every chain of answers settle (on real or fake timers: microtasks only). */
const settle = () =>
  act(async () => {
    for (let i = 0; i < 50; i++) await Promise.resolve();
  });

/** An engine that shows whatever status a test gives it. */
function heldEngine() {
  const listeners = new Set<(status: SyncStatus) => void>();
  let status: SyncStatus = { state: "idle", lastSyncedAt: null, lastError: null };
  const engine = {
    start: vi.fn(async () => undefined),
    stop: vi.fn(),
    getStatus: () => status,
    subscribe(listener: (next: SyncStatus) => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  } as unknown as SyncEngine;
  const show = (next: Partial<SyncStatus>) => {
    status = { ...status, ...next };
    listeners.forEach((listener) => listener(status));
  };
  return { engine, show, sync: { syncEngineFor: vi.fn(() => engine) } };
}

async function open(
  options: {
    fake?: FakeHost;
    host?: FakeHostOptions;
    account?: AccountState;
    status?: ClipboardSettingsStatus;
    sync?: ReturnType<typeof heldEngine>["sync"];
    flags?: Partial<FeatureFlags>;
  } = {},
) {
  const fake = options.fake ?? createFakeHost(options.host);
  let status = options.status ?? STATUS;
  if (!options.fake) fake.answer("clipboardSettings.read", () => ({ ...status }));
  store = createSettingsStore({ storage: localStorage, window: null });
  const navigate = vi.fn();
  const held = stillAccount(options.account ?? SIGNED_OUT);
  const view = render(
    <ApplicationProvider application={{ service: NO_ENTERPRISE } as unknown as Application}>
      <SettingsProvider store={store}>
        <Toaster />
        <AccountProvider value={held}>
          <SyncEngineProvider sync={options.sync ?? null} userId={held.account.getState().userId}>
            <FrameFlagsProvider value={{ ...flagValues(), ...options.flags }}>
              <SettingsPage host={fake.host} navigate={navigate} />
            </FrameFlagsProvider>
          </SyncEngineProvider>
        </AccountProvider>
      </SettingsProvider>
    </ApplicationProvider>,
  );
  await settle();
  return {
    fake,
    store,
    navigate,
    signOut: held.signOut,
    unmount: view.unmount,
    setStatus: (next: Partial<ClipboardSettingsStatus>) => (status = { ...status, ...next }),
  };
}

const box = (name: string) => screen.getByRole("checkbox", { name });
const button = (name: string) => screen.getByRole("button", { name });

describe("the settings page", () => {
  it("stores launch on startup when the host sets it, and reads the system access again", async () => {
    const { fake, store } = await open();
    act(() => store.set("autoStart", false));
    await settle();
    fake.answer("systemPreferences.readSystemAccess", () => ({ loginItem: "enabled", pasteAccess: "granted", screenRecordingAccess: "granted" }));
    const before = fake.callsTo("systemPreferences.readSystemAccess").length;
    fireEvent.click(box("Launch on startup"));
    await settle();
    expect(fake.callsTo("systemPreferences.setAutoStart")).toEqual([[true]]);
    expect(store.get("autoStart")).toBe(true);
    // One read to check the new state, one afterwards.
    expect(fake.callsTo("systemPreferences.readSystemAccess").length - before).toBe(2);
  });

  it.each([
    ["the host refuses", (fake: FakeHost) => fake.fail("systemPreferences.setAutoStart", new Error("no home folder"))],
    [
      "the login item still needs approval",
      (fake: FakeHost) =>
        fake.answer("systemPreferences.readSystemAccess", () => ({
          loginItem: "requires-approval",
          pasteAccess: "granted",
          screenRecordingAccess: "granted",
        })),
    ],
  ])("turning launch on startup on when %s leaves it off with a toast", async (_case, script) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { fake, store } = await open();
    act(() => store.set("autoStart", false));
    await settle();
    script(fake);
    fireEvent.click(box("Launch on startup"));
    await settle();
    expect(store.get("autoStart")).toBe(false);
    expect((await screen.findAllByText("Couldn't change launch on startup")).length).toBeGreaterThan(0);
    expect(errors.mock.calls.some(([context]) => context === "Failed to change launch on startup:")).toBe(true);
    expect(box("Launch on startup")).not.toBeChecked();
    errors.mockRestore();
  });

  it("with paste access not granted, auto paste is unticked and disabled even when stored on, with the permission notice", async () => {
    const fake = createFakeHost();
    fake.answer("clipboardSettings.read", () => ({ ...STATUS }));
    fake.answer("systemPreferences.readSystemAccess", () => ({ loginItem: "disabled", pasteAccess: "not-granted", screenRecordingAccess: "granted" }));
    localStorage.setItem("auto_paste", "true");
    await open({ fake });
    expect(box("Auto paste")).not.toBeChecked();
    expect(box("Auto paste")).toBeDisabled();
    expect(screen.getByText(/needs permission to send Ctrl\+V/)).toBeInTheDocument();
  });

  it("auto paste is set through the host, then stored; a refusal keeps the stored value and toasts", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { fake, store } = await open();
    fireEvent.click(box("Auto paste"));
    await settle();
    expect(fake.callsTo("systemPreferences.setAutoPaste")).toEqual([[false]]);
    expect(store.get("autoPaste")).toBe(false);
    fake.fail("systemPreferences.setAutoPaste", new Error("no"));
    fireEvent.click(box("Auto paste"));
    await settle();
    expect(store.get("autoPaste")).toBe(false);
    expect((await screen.findAllByText("Couldn't change auto paste")).length).toBeGreaterThan(0);
    errors.mockRestore();
  });

  it("shows the native clipboard flags, read again every 2 s; the switches wait for the first status", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const fake = createFakeHost();
    let answer: ClipboardSettingsStatus | Promise<never> = new Promise(() => undefined);
    fake.answer("clipboardSettings.read", () => answer);
    await open({ fake });
    expect(box("Integrate with system clipboard")).toBeDisabled();
    answer = { ...STATUS, sourceAttributionEnabled: true };
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(box("Integrate with system clipboard")).toBeChecked();
    expect(box("Integrate with system clipboard")).toBeEnabled();
    expect(box("Auto detect source app")).toBeChecked();
    // With integration off on the native side the source switches lock.
    answer = { ...STATUS, clipboardIntegrationEnabled: false };
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(box("Integrate with system clipboard")).not.toBeChecked();
    expect(box("Auto detect source app")).toBeDisabled();
    expect(box("Auto detect source website")).toBeDisabled();
    expect(fake.callsTo("clipboardSettings.read")).toHaveLength(3);
  });

  it("a clipboard switch calls the host, reads the status and stores; a failure forgets the status and shows the error", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { fake, store, setStatus } = await open();
    fake.answer("clipboardSettings.setSourceAttribution", (enabled: boolean) => void setStatus({ sourceAttributionEnabled: enabled }));
    fireEvent.click(box("Auto detect source app"));
    await settle();
    expect(fake.callsTo("clipboardSettings.setSourceAttribution")).toEqual([[true]]);
    expect(box("Auto detect source app")).toBeChecked();
    expect(store.get("sourceAttribution")).toBe(true);

    fake.fail("clipboardSettings.setClipboardIntegration", new Error("locked"));
    fireEvent.click(box("Integrate with system clipboard"));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("Couldn't change the clipboard setting. Try again.");
    expect(box("Integrate with system clipboard")).toBeDisabled();
    expect(store.get("clipboardIntegration")).toBe(true);
    expect(errors.mock.calls.some(([context]) => context === "Failed to apply clipboard setting:")).toBe(true);
    errors.mockRestore();
  });

  it("ticking the website switch opens the set-up; detection turns on only once the status is ready, and the dialog closes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const { fake, store, setStatus } = await open();
    await act(() => vi.advanceTimersByTimeAsync(0));
    fake.answer("clipboardSettings.setSourceWebsite", (enabled: boolean) => void setStatus({ sourceWebsiteEnabled: enabled }));
    fireEvent.click(box("Auto detect source website"));
    const dialog = screen.getByRole("dialog", { name: "Set up source website detection" });
    expect(within(dialog).getByText("Extension connected — Waiting")).toBeInTheDocument();
    expect(fake.callsTo("clipboardSettings.setSourceWebsite")).toEqual([]);

    setStatus({ extensionConnected: true, siteAccessGranted: true });
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(within(dialog).getByText("Site access allowed — Verified")).toBeInTheDocument();
    expect(fake.callsTo("clipboardSettings.setSourceWebsite")).toEqual([]);

    setStatus({ contentScriptRegistered: true, websiteSetupReady: true });
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(fake.callsTo("clipboardSettings.setSourceWebsite")).toEqual([[true]]);
    expect(store.get("sourceWebsite")).toBe(true);
    expect(screen.queryByRole("dialog", { name: "Set up source website detection" })).toBeNull();
    expect(box("Auto detect source website")).toBeChecked();

    // Unticking turns it off at once.
    fireEvent.click(box("Auto detect source website"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(fake.callsTo("clipboardSettings.setSourceWebsite")).toEqual([[true], [false]]);
    expect(store.get("sourceWebsite")).toBe(false);
  });

  it("the MCP dialog reads the setting, shows the native answer, reports a failure and copies only the JSON line", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { fake } = await open();
    fireEvent.click(button("Configure"));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Tessaron MCP" });
    const run = within(dialog).getByRole("checkbox", { name: "Run the local MCP server" });
    expect(run).not.toBeChecked();
    fireEvent.click(run);
    await settle();
    expect(fake.callsTo("localMcp.setEnabled")).toEqual([[true]]);
    expect(run).toBeChecked();

    fake.fail("localMcp.setEnabled", new Error("The MCP settings file could not be written"));
    fireEvent.click(run);
    await settle();
    expect(within(dialog).getByRole("alert")).toHaveTextContent("The MCP settings file could not be written");
    expect(run).toBeChecked();

    fireEvent.click(within(dialog).getByRole("button", { name: "Copy" }));
    await settle();
    expect(writeText).toHaveBeenCalledWith('{"mcpServers":{"tessaron":{"command":"tessaron","args":["mcp","serve"]}}}');
    expect(MCP_CONFIGURATION).not.toContain("tessaron mcp serve");
    expect(within(dialog).getByRole("button", { name: "Copied" })).toBeInTheDocument();
    errors.mockRestore();
  });

  it("Apply registers a valid recording and stores it; a refusal keeps the recording", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { fake, store } = await open();
    const field = screen.getByLabelText("Keyboard shortcut");
    expect(button("Apply")).toBeDisabled();
    const press = (keys: Array<[string, string]>) => {
      for (const [key, code] of keys) fireEvent.keyDown(field, { key, code });
      for (const [key, code] of [...keys].reverse()) fireEvent.keyUp(field, { key, code });
    };
    press([["Control", "ControlLeft"], ["Alt", "AltLeft"], ["k", "KeyK"]]);
    fake.fail("shortcuts.register", new Error("grabbed"));
    fireEvent.click(button("Apply"));
    await settle();
    expect((await screen.findAllByText("Couldn't set this shortcut. Try a different key combination.")).length).toBeGreaterThan(0);
    expect(field).toHaveValue("Ctrl + Alt + K");
    expect(store.get("shortcut")).toBeNull();

    fake.answer("shortcuts.register", () => undefined);
    fireEvent.click(button("Apply"));
    await settle();
    expect(store.get("shortcut")).toBe("CONTROL+ALT+K");
    expect(screen.getByText("Your shortcut is Ctrl + Alt + K")).toBeInTheDocument();
    expect(field).toHaveValue("Set Tessaron Shortcut");
    errors.mockRestore();
  });

  it("stores System on a first visit; a theme button stores its number and is pressed", async () => {
    const { store } = await open();
    expect(localStorage.getItem("theme")).toBe("2");
    fireEvent.click(button("Dark"));
    expect(store.get("theme")).toBe(1);
    expect(button("Dark")).toHaveAttribute("aria-pressed", "true");
    expect(button("System")).toHaveAttribute("aria-pressed", "false");
  });

  it("keeps a theme the user chose before", async () => {
    localStorage.setItem("theme", "0");
    await open();
    expect(localStorage.getItem("theme")).toBe("0");
    expect(button("Light")).toHaveAttribute("aria-pressed", "true");
  });

  it("a consent checkbox flips granted and denied, from unknown to granted, and follows outside changes", async () => {
    const consent = createConsentStore({ storage: null, window: null });
    const fake = createFakeHost();
    fake.answer("clipboardSettings.read", () => ({ ...STATUS }));
    (fake.host as { consent?: unknown }).consent = consent;
    await open({ fake });
    const analytics = box("Share usage analytics linked to your account");
    expect(analytics).not.toBeChecked();
    fireEvent.click(analytics);
    expect(consent.get("analytics")).toBe("granted");
    fireEvent.click(analytics);
    expect(consent.get("analytics")).toBe("denied");
    act(() => consent.set("errorReporting", "granted"));
    expect(box("Share crash and error reports")).toBeChecked();
  });

  it.each([
    ["signed out", SIGNED_OUT, ["Sign in"]],
    ["signed in", SIGNED_IN, ["Delete Account", "Sign Out"]],
  ])("the account section %s", async (_case, account, buttons) => {
    const { navigate, signOut } = await open({ account });
    const rows = screen.getAllByText("Your Account");
    expect(rows).toHaveLength(1);
    for (const name of buttons) expect(button(name)).toBeInTheDocument();
    expect(screen.queryByText("AI features") !== null).toBe(account.signedIn);
    if (!account.signedIn) {
      fireEvent.click(button("Sign in"));
      expect(navigate).toHaveBeenCalledWith("/sign-in", { search: { return: "/settings" } });
    } else {
      expect(screen.getByText("ada@example.test")).toBeInTheDocument();
      fireEvent.click(button("Delete Account"));
      expect(useViewState.getState().deleteAccount).toBe(true);
      fireEvent.click(button("Sign Out"));
      expect(signOut).toHaveBeenCalledTimes(1);
    }
  });

  it("the Sync row follows the engine's status, and is absent without an engine", async () => {
    const held = heldEngine();
    const view = await open({ account: SIGNED_IN, sync: held.sync });
    expect(held.sync.syncEngineFor).toHaveBeenCalledWith("u1");
    expect(held.engine.start).toHaveBeenCalledTimes(1);
    const shown = () => screen.getByText("Sync").closest(".settings-row")!.querySelector("[role=status]")!.textContent;
    const syncedAt = new Date(2026, 11, 17, 9, 5).getTime();
    const cases: Array<[Partial<SyncStatus>, string]> = [
      [{ state: "idle" }, "Not synced yet"],
      [{ state: "syncing" }, "Syncing…"],
      [{ state: "idle", lastSyncedAt: syncedAt }, "Synced Dec 17, 2026, 9:05 AM"],
      [{ state: "offline" }, "You're offline. Changes sync when you reconnect."],
      [{ state: "error" }, "Sync failed. It will retry shortly."],
      [{ state: "signedOut" }, "Sign in again to keep syncing this device."],
      [{ state: "accountMismatch" }, "Sync is paused until you choose what to do with this device's items."],
    ];
    for (const [status, text] of cases) {
      act(() => held.show(status));
      expect(shown()).toBe(text);
    }
    view.unmount();
    expect(held.engine.stop).toHaveBeenCalledTimes(1);

    await open({ account: SIGNED_IN });
    expect(screen.queryByText("Sync")).toBeNull();
  });

  it("offers only what the host can do", async () => {
    await open({ host: { capabilities: { autoStart: false, sourceAttribution: false, localMcp: false, globalShortcut: false } } });
    for (const label of ["Launch on startup", "Auto detect source app"]) expect(screen.queryByRole("checkbox", { name: label })).toBeNull();
    expect(screen.queryByRole("button", { name: "Configure" })).toBeNull();
    expect(screen.queryByLabelText("Keyboard shortcut")).toBeNull();
    expect(screen.queryByText("Install updates automatically")).toBeNull();
    expect(box("Integrate with system clipboard")).toBeInTheDocument();
  });

  it("the Updates row stores the automatic-update setting; the rollout flag off pauses it with its notice", async () => {
    const updates = { host: { capabilities: { appAutoUpdate: true } } };
    const first = await open(updates);
    expect(screen.getByRole("heading", { name: "Updates" })).toBeInTheDocument();
    expect(box("Install updates automatically")).toBeChecked();
    expect(screen.queryByText("Automatic updates are temporarily unavailable.")).toBeNull();
    fireEvent.click(box("Install updates automatically"));
    expect(first.store.get("autoUpdate")).toBe(false);
    expect(box("Install updates automatically")).not.toBeChecked();
    first.unmount();
    store?.dispose();

    const paused = await open({ ...updates, flags: { autoUpdate: false } });
    act(() => paused.store.set("autoUpdate", true));
    await settle();
    expect(box("Install updates automatically")).not.toBeChecked();
    expect(box("Install updates automatically")).toBeDisabled();
    expect(screen.getByText("Automatic updates are temporarily unavailable.")).toBeInTheDocument();
    expect(paused.store.get("autoUpdate")).toBe(true);
  });

  it("without automatic updates, the host's notice says who updates the program", async () => {
    const notice = { status: "limited" as const, message: "Updates come from elsewhere.", fallback: "Ask the package manager." };
    await open({ host: { capabilities: { appAutoUpdate: false }, capabilityNotices: { appAutoUpdate: notice } } });
    expect(screen.getByRole("heading", { name: "Updates" })).toBeInTheDocument();
    expect(box("Install updates automatically")).not.toBeChecked();
    expect(box("Install updates automatically")).toBeDisabled();
    expect(screen.getAllByText("Updates come from elsewhere. Ask the package manager.").length).toBeGreaterThan(0);
  });

  it.each([
    [true, ["/window-manager"]],
    [false, null],
  ] as const)("the window-manager entry shows only where the guide is offered (%s), and leads to it", async (offered, path) => {
    const { navigate } = await open({ host: { capabilities: { windowManagerGuide: offered } } });
    expect(screen.queryByRole("heading", { name: "Window Managers" }) !== null).toBe(offered);
    if (!path) return;
    fireEvent.click(button("Show me how"));
    expect(navigate.mock.calls.map((call) => call[0])).toEqual(path);
  });

  it("the search hides rows and headings, says when nothing matches, and Reset App opens its dialog", async () => {
    await open();
    const search = screen.getByRole("searchbox", { name: "Search settings" });
    fireEvent.change(search, { target: { value: "paste" } });
    expect(box("Auto paste")).toBeVisible();
    expect(screen.getByRole("heading", { name: "Clipboard Integration" })).toBeVisible();
    expect(screen.queryByRole("checkbox", { name: "Launch on startup" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Appearance" })).toBeNull();
    fireEvent.change(search, { target: { value: "qqq" } });
    expect(screen.getByText("No settings found.")).toBeInTheDocument();
    fireEvent.click(button("Clear settings search"));
    expect(screen.queryByText("No settings found.")).toBeNull();
    fireEvent.click(button("Reset App"));
    expect(useViewState.getState().resetApp).toBe(true);
  });
});
