// The settings pusher on the fake host: the host's start and stop, the
// theme, launch at login read into the setting or pushed, auto paste, the
// clipboard flags of an empty profile and on a change, hide-on-blur, the
// version, and the stored shortcut with its toasts and the window shown at
// a start without a working one.
import { act, render } from "@testing-library/react";
import { Toaster } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { settle } from "../../test/recording-bridge";
import type { CapabilityName } from "../host/capabilities";
import { createFakeHost, type FakeHost, type FakeHostOptions } from "../testing/fake-host";
import type { ClipboardSettingsStatus, SystemAccess } from "../host/native";
import { SettingsPusher } from "./pusher";
import { SettingsProvider, createSettingsStore, type SettingsStore } from "./store";

const UNSUPPORTED = "Your saved shortcut is no longer supported. Set it again in Settings.";
const REGISTER_FAILED =
  "Tessaron couldn't register your shortcut. It may be in use by another app. Choose another shortcut in Settings.";

let mounted: { unmount(): void; store: SettingsStore } | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted?.store.dispose();
  mounted = null;
  vi.useRealTimers();
});

function mount(fake: FakeHost, stored: Record<string, string> = {}) {
  for (const [key, text] of Object.entries(stored)) localStorage.setItem(key, text);
  const store = createSettingsStore({ prefersDark: true });
  const view = render(
    <SettingsProvider store={store}>
      <Toaster />
      <SettingsPusher host={fake.host} />
    </SettingsProvider>,
  );
  mounted = { unmount: view.unmount, store };
  return store;
}

// Native clipboard flags that follow the pushes, as the status reads them.
function withNativeFlags(fake: FakeHost, initial: Partial<ClipboardSettingsStatus> = {}) {
  const status: Partial<ClipboardSettingsStatus> = { ...initial };
  fake.answer("clipboardSettings.read", () => ({
    clipboardIntegrationEnabled: false,
    sourceAttributionEnabled: false,
    sourceWebsiteEnabled: false,
    websiteSetupReady: false,
    ...status,
  }));
  fake.answer("clipboardSettings.setClipboardIntegration", (on: boolean) => void (status.clipboardIntegrationEnabled = on));
  fake.answer("clipboardSettings.setSourceAttribution", (on: boolean) => void (status.sourceAttributionEnabled = on));
  fake.answer("clipboardSettings.setSourceWebsite", (on: boolean) => void (status.sourceWebsiteEnabled = on));
  return status;
}

function flagPushes(fake: FakeHost) {
  return fake.calls
    .filter((call) => call.path.startsWith("clipboardSettings.set"))
    .map((call) => [call.path.slice("clipboardSettings.".length), call.args[0]]);
}

describe("the host and the window", () => {
  it("starts the host once, stops it when unmounted, installs hide-on-blur and keeps the version", async () => {
    const stop = vi.fn();
    const fake = createFakeHost({ version: "2.3.1" });
    fake.answer("start", () => stop);
    const store = mount(fake);
    await act(settle);
    expect(fake.callsTo("start")).toHaveLength(1);
    expect(fake.callsTo("window.hideOnBlur")).toHaveLength(1);
    expect(store.get("interfaceVersion")).toBe("2.3.1");
    mounted!.unmount();
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it("an empty version answer is not kept", async () => {
    const fake = createFakeHost({ version: "" });
    const store = mount(fake);
    await act(settle);
    expect(store.get("interfaceVersion")).toBeNull();
  });
});

describe("the theme", () => {
  it("applies the stored theme and a changed one", async () => {
    const fake = createFakeHost();
    const store = mount(fake, { theme: "0" });
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    act(() => store.set("theme", 1));
    expect(document.documentElement.className).toBe("dark");
  });
});

describe("launch at login", () => {
  const cases: Array<[SystemAccess["loginItem"], boolean]> = [
    ["enabled", true],
    ["disabled", false],
    ["requires-approval", false],
    ["not-found", false],
    ["unavailable", false],
  ];
  it.each(cases)("a login item %s is read into the setting as %s and nothing is pushed", async (loginItem, value) => {
    const fake = createFakeHost();
    fake.answer("systemPreferences.readSystemAccess", () => ({ loginItem, pasteAccess: "granted", screenRecordingAccess: "granted" }));
    const store = mount(fake, { auto_start: JSON.stringify(!value) });
    await act(settle);
    expect(store.get("autoStart")).toBe(value);
    expect(localStorage.getItem("auto_start")).toBe(JSON.stringify(value));
    expect(fake.callsTo("systemPreferences.readSystemAccess")).toHaveLength(1);
    expect(fake.callsTo("systemPreferences.setAutoStart")).toEqual([]);
  });

  it("a failed read is logged and leaves the setting", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const fake = createFakeHost();
    fake.fail("systemPreferences.readSystemAccess", "no login items here");
    const store = mount(fake, { auto_start: "false" });
    await act(settle);
    expect(store.get("autoStart")).toBe(false);
    expect(error).toHaveBeenCalledWith("Failed to read the launch-on-startup state:", "no login items here");
  });

  it("a host that applies it at start gets the value pushed, and again on each change", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const fake = createFakeHost();
    (fake.host.systemPreferences as { appliesAutoStartOnLaunch: boolean }).appliesAutoStartOnLaunch = true;
    fake.fail("systemPreferences.setAutoStart", "refused");
    const store = mount(fake, { auto_start: "false" });
    await act(settle);
    act(() => store.set("autoStart", true));
    await act(settle);
    expect(fake.callsTo("systemPreferences.setAutoStart")).toEqual([[false], [true]]);
    expect(fake.callsTo("systemPreferences.readSystemAccess")).toEqual([]);
    expect(error).toHaveBeenCalledWith("Failed to apply the launch-on-startup setting:", "refused");
  });
});

describe("auto paste", () => {
  const cases: Array<[string, FakeHostOptions, Record<string, string>, boolean[]]> = [
    ["nothing stored pushes on", {}, {}, [true]],
    ["a stored false is pushed as it is", {}, { auto_paste: "false" }, [false]],
    ["no push without the capability", { capabilities: { autoPaste: false } }, {}, []],
  ];
  it.each(cases)("%s", async (_name, options, stored, pushed) => {
    const fake = createFakeHost(options);
    mount(fake, stored);
    await act(settle);
    expect(fake.callsTo("systemPreferences.setAutoPaste").map(([value]) => value)).toEqual(pushed);
  });

  it("a failed push is logged", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const fake = createFakeHost();
    fake.fail("systemPreferences.setAutoPaste", "no XTEST");
    mount(fake);
    await act(settle);
    expect(error).toHaveBeenCalledWith("Failed to apply the auto-paste setting:", "no XTEST");
  });
});

describe("the clipboard flags", () => {
  it("an empty profile pushes integration on and the website off once, then nothing more", async () => {
    vi.useFakeTimers();
    const fake = createFakeHost();
    withNativeFlags(fake);
    mount(fake);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(flagPushes(fake)).toEqual([
      ["setClipboardIntegration", true],
      ["setSourceWebsite", false],
    ]);
  });

  it("a setting changed in the page starts a new run; the website is enabled once it is ready", async () => {
    vi.useFakeTimers();
    const fake = createFakeHost();
    const native = withNativeFlags(fake);
    const store = mount(fake);
    await act(() => vi.advanceTimersByTimeAsync(100));
    act(() => {
      store.set("sourceAttribution", true);
      store.set("sourceWebsite", true);
    });
    await act(() => vi.advanceTimersByTimeAsync(2_500));
    native.websiteSetupReady = true;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(flagPushes(fake)).toEqual([
      ["setClipboardIntegration", true],
      ["setSourceWebsite", false],
      ["setSourceAttribution", true],
      ["setSourceWebsite", true],
    ]);
  });

  it.each<[string, Partial<Record<CapabilityName, boolean>>, readonly string[]]>([
    ["without clipboard capture", { clipboardCapture: false, sourceAttribution: false, fileDropIn: false }, []],
    ["without the clipboard-settings port", { sourceAttribution: false }, ["clipboardSettings"]],
  ])("no run %s", async (_name, capabilities, omit) => {
    const fake = createFakeHost({ capabilities, omit });
    mount(fake);
    await act(settle);
    expect(fake.calls.filter((call) => call.path.startsWith("clipboardSettings"))).toEqual([]);
  });

  it("unmounting retires the runs", async () => {
    vi.useFakeTimers();
    const fake = createFakeHost();
    withNativeFlags(fake);
    mount(fake, { source_website_enabled: "true" });
    await act(() => vi.advanceTimersByTimeAsync(100));
    const reads = fake.callsTo("clipboardSettings.read").length;
    mounted!.unmount();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fake.callsTo("clipboardSettings.read")).toHaveLength(reads);
  });
});

describe("the stored shortcut", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });

  // The toast area draws on timers of its own: the toasts on screen a moment later.
  async function toastsShown(afterMs = 500) {
    await act(() => vi.advanceTimersByTimeAsync(afterMs));
    return [...document.querySelectorAll("[data-sonner-toast]:not([data-removed='true'])")].map((toast) =>
      toast.querySelector("[data-title]")?.textContent,
    );
  }

  // The last column: whether the start shows the window, which only a
  // working shortcut could summon.
  const cases: Array<[string, string | null, ((fake: FakeHost) => void) | null, string[], string[][], boolean]> = [
    ["a valid one is registered without a toast", '"CONTROL+SHIFT+V"', null, [], [["CONTROL+SHIFT+V"]], false],
    ["a space is no key part: unsupported", '"SUPER+ +V"', null, [UNSUPPORTED], [], true],
    ["a key part alone: unsupported", '"V"', null, [UNSUPPORTED], [], true],
    ["a failed registration", '"SUPER+SHIFT+V"', (fake) => fake.fail("shortcuts.register", "taken"), [REGISTER_FAILED], [["SUPER+SHIFT+V"]], true],
    ["a stored null shows no toast", "null", null, [], [], true],
    ["an empty text shows no toast", '""', null, [], [], true],
    ["nothing stored shows no toast", null, null, [], [], true],
  ];
  it.each(cases)("%s", async (_name, stored, script, shown, registered, windowShown) => {
    const fake = createFakeHost();
    script?.(fake);
    mount(fake, stored === null ? {} : { shortcut: stored });
    expect(await toastsShown()).toEqual(shown);
    expect(fake.callsTo("shortcuts.register")).toEqual(registered);
    expect(fake.callsTo("window.show")).toEqual(windowShown ? [[]] : []);
    if (shown.includes(REGISTER_FAILED))
      expect(console.error).toHaveBeenCalledWith("Failed to register the stored shortcut:", "taken");
  });

  it("the failure toast has no time-out; a working shortcut set later dismisses it", async () => {
    const fake = createFakeHost();
    fake.answer("shortcuts.register", (shortcut: string) => {
      if (shortcut === "SUPER+SHIFT+V") throw new Error("taken");
    });
    const store = mount(fake, { shortcut: '"SUPER+SHIFT+V"' });
    expect(await toastsShown(60_000)).toEqual([REGISTER_FAILED]);
    act(() => store.set("shortcut", "ALT+SHIFT+V"));
    expect(await toastsShown()).toEqual([]);
  });

  it("keeps one toast: an unsupported shortcut replaces the failure toast", async () => {
    const fake = createFakeHost();
    fake.fail("shortcuts.register", "taken");
    const store = mount(fake, { shortcut: '"SUPER+SHIFT+V"' });
    expect(await toastsShown()).toEqual([REGISTER_FAILED]);
    act(() => store.set("shortcut", "SUPER+V"));
    expect(await toastsShown()).toEqual([UNSUPPORTED]);
  });

  it("an answer for a shortcut replaced since is ignored", async () => {
    const fake = createFakeHost();
    let failFirst!: (error: unknown) => void;
    fake.answer("shortcuts.register", (shortcut: string) =>
      shortcut === "SUPER+SHIFT+V" ? new Promise((_resolve, reject) => (failFirst = reject)) : undefined,
    );
    const store = mount(fake, { shortcut: '"SUPER+SHIFT+V"' });
    await toastsShown();
    act(() => store.set("shortcut", "ALT+SHIFT+V"));
    await toastsShown();
    await act(async () => failFirst(new Error("taken")));
    expect(await toastsShown()).toEqual([]);
    expect(console.error).not.toHaveBeenCalled();
    expect(fake.callsTo("shortcuts.register")).toEqual([["SUPER+SHIFT+V"], ["ALT+SHIFT+V"]]);
  });

  it("a host without shortcuts registers nothing and shows nothing", async () => {
    const fake = createFakeHost({ capabilities: { globalShortcut: false } });
    mount(fake, { shortcut: '"SUPER+ +V"' });
    expect(await toastsShown()).toEqual([]);
    expect(fake.callsTo("shortcuts.register")).toEqual([]);
    expect(fake.callsTo("window.show")).toEqual([]);
  });

  it("only the start shows the window: a shortcut cleared or refused later does not", async () => {
    const fake = createFakeHost();
    fake.answer("shortcuts.register", (shortcut: string) => {
      if (shortcut === "ALT+SHIFT+V") throw new Error("taken");
    });
    const store = mount(fake, { shortcut: '"SUPER+SHIFT+V"' });
    await toastsShown();
    act(() => store.set("shortcut", "ALT+SHIFT+V"));
    expect(await toastsShown()).toEqual([REGISTER_FAILED]);
    act(() => store.set("shortcut", null));
    await toastsShown();
    expect(fake.callsTo("window.show")).toEqual([]);
  });

  it("unmounting the pusher dismisses the toast", async () => {
    const fake = createFakeHost();
    fake.fail("shortcuts.register", "taken");
    localStorage.setItem("shortcut", '"SUPER+SHIFT+V"');
    const store = createSettingsStore();
    const area = render(<Toaster />);
    const pusher = render(
      <SettingsProvider store={store}>
        <SettingsPusher host={fake.host} />
      </SettingsProvider>,
    );
    expect(await toastsShown()).toEqual([REGISTER_FAILED]);
    pusher.unmount();
    store.dispose();
    expect(await toastsShown()).toEqual([]);
    area.unmount();
  });
});
