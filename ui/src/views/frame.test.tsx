// The route tree, the frame and its dialogs under jsdom: search values kept
// or dropped by their routes, the entry document read as the history page,
// an unknown path shown as not found inside the frame with the way back to
// the history, the set-up rule, the screenshot button with the host's
// capability, the screenshot failure's toast by kind, a started capture shown
// by the overlay, the three ways a dialog closes, the page preloads' failures and
// which document paths open on the history, and
// the reset of the app in its order. (frame-pages.test.tsx has the frame
// with a settings page.)
import { createMemoryHistory } from "@tanstack/react-router";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { settle } from "../../test/recording-bridge";
import { assembleApplication } from "../app/application";
import { capabilityRecord } from "../host/capabilities";
import { createFakeHost, type FakeHost } from "../testing/fake-host";
import { createFakeItems } from "../testing/fake-native";
import { createSettingsStore, SettingsProvider } from "../settings/store";
import { App } from "./App";
import { INITIAL_VIEW_STATE, setDialogOpen, useViewState } from "../app/dialog-flags";
import { RESET_APP_DIALOG_ID, SYNC_MISMATCH_DIALOG_ID, SyncMismatchDialog, type MismatchEngine } from "./dialogs/FrameDialogs";
import { resetApp } from "./dialogs/reset-app";
import { PAGES, preloadHistory, preloadSettings, preloadSettingsAfterStart } from "./pages";
import { createAppRouter } from "./router";
import { startHistoryRuntime } from "../items/runtime";
import { prefix } from "../items/queries/items";
import { setupWanted } from "./SetupGuard";
import { TEST_SETTINGS } from "../../test/build-settings";
import { opensHistory } from "../shared/paths";
import type { SyncState, SyncStatus } from "../items/sync/engine";

const settings = TEST_SETTINGS;

const routerAt = (url: string) => createAppRouter({ history: createMemoryHistory({ initialEntries: [url] }) });

// The history page's code, which the router loads on first use, loaded once
// ahead: on a busy machine it takes longer than the waits below.
beforeAll(async () => void (await PAGES.history!()), 60_000);

beforeEach(() => useViewState.setState({ ...INITIAL_VIEW_STATE }));

describe("the route tree", () => {
  it.each([
    ["/sign-in?return=%2Fsettings", "/sign-in", { return: "/settings" }],
    ["/sign-in?return=%2Fhiding", "/sign-in", {}],
    ["/window-manager?manager=i3", "/window-manager", { manager: "i3" }],
    ["/window-manager?manager=dwm", "/window-manager", {}],
    ["/window-manager?manager=sway&other=1", "/window-manager", { manager: "sway" }],
    ["/index.html", "/", {}],
  ])("%s is %s with %o", async (url, pathname, search) => {
    const router = routerAt(url);
    await router.load();
    expect(router.state.location.pathname).toBe(pathname);
    expect(router.state.location.search).toEqual(search);
    expect(router.state.matches.at(-1)!.search).toEqual(search);
  });
});

describe("set-up is wanted", () => {
  it.each([
    [{ globalShortcut: true }, null, false, true],
    [{ inPageShortcut: true }, "", false, true],
    [{ globalShortcut: true }, null, true, false],
    [{ globalShortcut: true }, "CONTROL+SHIFT+V", false, false],
    [{}, null, false, false],
  ])("with %o, shortcut %j and skipped %s: %s", (capabilities, shortcut, skipped, wanted) => {
    expect(setupWanted(capabilityRecord(capabilities), shortcut, skipped)).toBe(wanted);
  });
});

describe("the frame", () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = createFakeHost();
    localStorage.setItem("tessaron.entry", '"local"');
    localStorage.setItem("tessaron.shortcutSetupSkipped", "true");
  });

  async function show(url: string) {
    const application = assembleApplication({ host: fake.host, settings });
    const store = createSettingsStore({ window: null });
    const view = render(
      <SettingsProvider store={store}>
        <App application={application} router={routerAt(url)} />
      </SettingsProvider>,
    );
    await act(() => settle());
    return view;
  }

  it("reads the history through the runtime the start made, with the first page it asked for", async () => {
    const items = createFakeItems();
    items.seed(3);
    const application = assembleApplication({ host: fake.host, settings, itemsChannel: items.channel });
    const runtime = startHistoryRuntime(application.items!.store);
    render(
      <SettingsProvider store={createSettingsStore({ window: null })}>
        <App application={application} router={routerAt("/")} runtime={runtime} />
      </SettingsProvider>,
    );
    await act(() => settle());
    const lists = runtime.queryClient.getQueryCache().findAll({ queryKey: prefix(runtime.scope, "list") });
    expect(lists.map((query) => [query.state.data !== undefined, query.getObserversCount() > 0])).toEqual([[true, true]]);
  });

  it("an unknown path shows the router's not-found view inside the main landmark", async () => {
    await show("/nowhere");
    const main = await screen.findByRole("main");
    expect(main).toHaveAttribute("data-host", "fake");
    expect(main).toHaveTextContent("Not Found");
    expect(screen.getByRole("link", { name: "Skip to main content" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("link", { name: "Back to the history" }));
    expect(await screen.findByRole("heading", { name: "Clipboard history" })).toBeInTheDocument();
  });

  it.each([
    [{ kind: "screen-recording-access" }, "Tessaron needs Screen Recording permission to take screenshots. Allow it under system settings, Privacy & Security, Screen Recording, then restart Tessaron."],
    [{ kind: "system-too-old" }, "Screenshots need an X11 session."],
    [{ kind: "failed", message: "A screenshot is already open" }, "Couldn't take a screenshot"],
    ["no kind at all", "Couldn't take a screenshot"],
  ])("a screenshot start failing with %j shows %j", async (error, text) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    fake.fail("screenshot.beginCapture", error);
    await show("/nowhere");
    fireEvent.click(screen.getByRole("button", { name: "Screenshot" }));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(logged).toHaveBeenCalledWith("Screenshot failed:", error);
    expect(useViewState.getState().screenshot).toBeNull();
  });

  it("a screenshot that starts is handed on as the open capture", async () => {
    await show("/nowhere");
    fireEvent.click(screen.getByRole("button", { name: "Screenshot" }));
    await waitFor(() => expect(useViewState.getState().screenshot).toMatchObject({ src: "asset://localhost/fake.png" }));
    const overlay = await screen.findByRole("dialog", { name: "Screenshot" });
    expect(overlay.querySelector("img")).toHaveAttribute("src", "asset://localhost/fake.png");
  });

  it("no screenshot button without the host's screenshot capability", async () => {
    fake = createFakeHost({ capabilities: { screenshot: false } });
    await show("/nowhere");
    expect(screen.queryByRole("button", { name: "Screenshot" })).toBeNull();
    expect(screen.getByRole("button", { name: "Create new Item" })).toBeInTheDocument();
  });

  it.each([
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Close dialog" }))],
    ["Escape", (dialog: HTMLElement) => fireEvent(dialog, new Event("cancel", { cancelable: true }))],
    ["the backdrop", (dialog: HTMLElement) => fireEvent.click(dialog)],
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
  ])("%s closes the reset dialog and clears its flag", async (_name, close) => {
    await show("/nowhere");
    act(() => setDialogOpen("resetApp", true));
    const dialog = document.getElementById(RESET_APP_DIALOG_ID)!;
    await waitFor(() => expect(dialog).toHaveAttribute("open"));
    expect(screen.getByRole("heading", { name: "Reset App" })).toBeInTheDocument();
    act(() => close(dialog));
    expect(useViewState.getState().resetApp).toBe(false);
    await waitFor(() => expect(dialog).not.toHaveAttribute("open"));
  });

  it("a press on the title bar moves the window; a press on its buttons does not", async () => {
    await show("/nowhere");
    fireEvent.mouseDown(screen.getByRole("button", { name: "Create new Item" }));
    fireEvent.mouseDown(screen.getByRole("banner"), { button: 2 });
    expect(fake.callsTo("window.startDragging")).toHaveLength(0);
    fireEvent.mouseDown(screen.getByRole("banner"));
    expect(fake.callsTo("window.startDragging")).toHaveLength(1);
  });
});

describe("the sync-mismatch dialog", () => {
  function engineIn(state: SyncState, switched: () => Promise<void> = async () => undefined) {
    const listeners = new Set<(status: SyncStatus) => void>();
    const engine = {
      status: { state, lastSyncedAt: null, lastError: null } as SyncStatus,
      getStatus: () => engine.status,
      subscribe: (listener: (status: SyncStatus) => void) => {
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
      stop: vi.fn(),
      switchAccount: vi.fn(switched),
      become(next: SyncState) {
        engine.status = { ...engine.status, state: next };
        listeners.forEach((listener) => listener(engine.status));
      },
    };
    return engine satisfies MismatchEngine;
  }
  const isOpen = () => document.getElementById(SYNC_MISMATCH_DIALOG_ID)!.hasAttribute("open");

  it.each([
    ["Keep them here", "stop"],
    ["Replace items", "switchAccount"],
  ] as const)("opens on a mismatch; %s answers it with %s and it stays hidden until created anew", async (label, action) => {
    const engine = engineIn("idle");
    const view = render(<SyncMismatchDialog key="user-1" engine={engine} />);
    expect(isOpen()).toBe(false);
    act(() => engine.become("accountMismatch"));
    await waitFor(() => expect(isOpen()).toBe(true));
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(engine[action]).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(isOpen()).toBe(false));
    act(() => engine.become("idle"));
    act(() => engine.become("accountMismatch"));
    expect(isOpen()).toBe(false);
    view.rerender(<SyncMismatchDialog key="user-2" engine={engine} />);
    await waitFor(() => expect(isOpen()).toBe(true));
  });

  it("shows why the engine refused to replace the items", async () => {
    const engine = engineIn("accountMismatch", () => Promise.reject(new Error("Delete them first")));
    const showError = vi.fn();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(<SyncMismatchDialog engine={engine} showError={showError} />);
    fireEvent.click(screen.getByRole("button", { name: "Replace items" }));
    await waitFor(() => expect(showError).toHaveBeenCalledWith("Delete them first"));
  });

  it("stays closed without an engine", () => {
    render(<SyncMismatchDialog engine={null} />);
    expect(isOpen()).toBe(false);
  });
});

describe("the page preloads", () => {
  it.each([
    ["Settings", preloadSettings],
    ["History", preloadHistory],
  ])("%s: a failure is logged as a warning", async (name, preload) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    preload(() => Promise.reject(new Error("chunk missing")));
    await settle();
    expect(warn).toHaveBeenCalledWith(`Failed to preload ${name}:`, new Error("chunk missing"));
  });

  it("the settings' code loads a moment after the start, and not once cancelled", () => {
    vi.useFakeTimers();
    try {
      const loader = vi.fn(() => Promise.resolve(() => null));
      preloadSettingsAfterStart(loader);
      vi.advanceTimersByTime(499);
      expect(loader).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(loader).toHaveBeenCalledTimes(1);
      preloadSettingsAfterStart(loader)();
      vi.runAllTimers();
      expect(loader).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["/", true],
    ["/index.html", true],
    ["/settings", false],
    ["/sign-in", false],
    ["/index.html/extra", false],
  ])("a document at %s opens on the history: %s", (pathname, expected) => {
    expect(opensHistory(pathname)).toBe(expected);
  });
});

describe("resetting the app", () => {
  afterEach(() => {
    vi.useRealTimers();
    sessionStorage.clear();
  });

  it("signs out, releases the shortcut, clears both storages and the data without recovery, then reloads into sign-in", async () => {
    vi.useFakeTimers();
    const fake = createFakeHost();
    const items = createFakeItems();
    localStorage.setItem("shortcut", '"CONTROL+SHIFT+V"');
    localStorage.setItem("tessaron.shortcutSetupSkipped", "true");
    sessionStorage.setItem("kept", "1");
    const store = createSettingsStore({ window: null });
    const application = assembleApplication({ host: fake.host, settings, itemsChannel: items.channel });
    const order: string[] = [];
    const reload = vi.fn(() => order.push("reload"));
    const navigate = vi.fn((to: string) => order.push(`navigate ${to}`));
    await resetApp({ application, navigate, settings: store, reload });
    expect(fake.callsTo("shortcuts.unregister")).toEqual([["CONTROL+SHIFT+V"]]);
    expect(items.callsTo("items_sync_reset_all")).toEqual([{ preserveRecovery: false }]);
    expect(fake.callsTo("localAssets.clear")).toHaveLength(1);
    expect([localStorage.length, sessionStorage.length]).toEqual([0, 0]);
    expect(order).toEqual(["navigate /sign-in"]);
    vi.runAllTimers();
    expect(order).toEqual(["navigate /sign-in", "reload"]);
  });

  it("with no stored shortcut and no items layer still clears both storages and reloads into sign-in", async () => {
    const fake = createFakeHost();
    localStorage.setItem("tessaron.shortcutSetupSkipped", "true");
    sessionStorage.setItem("kept", "1");
    const store = createSettingsStore({ window: null });
    const application = assembleApplication({ host: fake.host, settings });
    const reload = vi.fn();
    const navigate = vi.fn();
    await resetApp({ application, navigate, settings: store, reload });
    expect(fake.callsTo("shortcuts.unregister")).toEqual([]);
    expect(store.get("shortcutSetupSkipped")).toBe(false);
    expect([localStorage.length, sessionStorage.length]).toEqual([0, 0]);
    expect(navigate).toHaveBeenCalledWith("/sign-in");
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
  });
});
