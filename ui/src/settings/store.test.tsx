// The settings registry over local storage: what each stored text reads as,
// when it is read, writing and resetting, changes from other windows, the
// entry marker read straight from storage, which settings a host offers,
// and the hook that views bind to.
import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { capabilityRecord } from "../host/capabilities";
import { ENTRY_KEY } from "../shared/keys";
import { SETTINGS, isSettingOffered, readStored, type RecordName, type SettingName } from "./registry";
import { SettingsProvider, createSettingsStore, useSetting, type SettingsStore } from "./store";

const stores: SettingsStore[] = [];
function storeOver(options: Parameters<typeof createSettingsStore>[0] = {}) {
  const store = createSettingsStore({ prefersDark: false, ...options });
  stores.push(store);
  return store;
}
afterEach(() => {
  for (const store of stores.splice(0)) store.dispose();
});

// Another document of the interface changing the same storage.
function otherWindowWrites(key: string | null, newValue: string | null, storageArea: Storage = localStorage) {
  if (key !== null) {
    if (newValue === null) storageArea.removeItem(key);
    else storageArea.setItem(key, newValue);
  }
  window.dispatchEvent(new StorageEvent("storage", { key, newValue, storageArea }));
}

describe("stored texts", () => {
  const icon = { kind: "builtin", name: "star" };
  const custom = { kind: "custom", dataUrl: "data:image/png;base64,AAAA" };
  const cases: Array<[RecordName, string | null, unknown]> = [
    ["clipboardIntegration", null, true],
    ["clipboardIntegration", "false", false],
    ["clipboardIntegration", "False", true],
    ["clipboardIntegration", '"false"', true],
    ["sourceWebsite", null, false],
    ["sourceWebsite", "true", true],
    ["sourceAttribution", "1", false],
    ["autoPaste", null, true],
    ["autoStart", "false", false],
    ["autoUpdate", "", true],
    ["autoTagging", "false", false],
    ["shortcut", null, null],
    ["shortcut", '"SUPER+SHIFT+V"', "SUPER+SHIFT+V"],
    ["shortcut", '"SUPER+ +V"', "SUPER+ +V"],
    ["shortcut", "SUPER+SHIFT+V", null],
    ["shortcut", "42", null],
    ["theme", "0", 0],
    ["theme", "2", 2],
    ["theme", "3", 0],
    ["theme", '"dark"', 0],
    ["appMenuIcon", null, { kind: "builtin", name: "tessaron" }],
    ["appMenuIcon", JSON.stringify(icon), icon],
    ["appMenuIcon", JSON.stringify(custom), custom],
    ["appMenuIcon", '{"kind":"builtin","name":"rocket"}', { kind: "builtin", name: "tessaron" }],
    ["appMenuIcon", '{"kind":"custom"}', { kind: "builtin", name: "tessaron" }],
    ["shortcutSetupSkipped", null, false],
    ["shortcutSetupSkipped", "true", true],
    ["entry", '"account"', "account"],
    ["entry", '"local"', "local"],
    ["entry", "account", null],
    ["entry", "null", null],
    ["entry", '"Account"', null],
    ["entry", '{"entry":"local"}', null],
  ];
  it.each(cases)("%s stored as %j reads as %j", (name, text, value) => {
    const key = { entry: ENTRY_KEY, shortcutSetupSkipped: "tessaron.shortcutSetupSkipped" }[name as string] ?? SETTINGS[name as SettingName].key;
    if (text !== null) localStorage.setItem(key, text);
    expect(storeOver().get(name)).toEqual(value);
  });

  it("the theme defaults to the system's scheme at load, dark when it cannot be read", () => {
    expect(storeOver({ prefersDark: true }).get("theme")).toBe(1);
    expect(storeOver({ prefersDark: false }).get("theme")).toBe(0);
    vi.stubGlobal("matchMedia", () => {
      throw new Error("no media queries");
    });
    expect(createSettingsStore({ window: null }).get("theme")).toBe(1);
  });

  it("unreadable storage gives the defaults", () => {
    const storage = {
      getItem: () => {
        throw new DOMException("denied", "SecurityError");
      },
      setItem: vi.fn(),
      removeItem: vi.fn(),
    };
    const store = storeOver({ storage });
    expect([store.get("clipboardIntegration"), store.get("shortcut"), store.get("autoPaste")]).toEqual([true, null, true]);
  });
});

describe("read timing", () => {
  it("settings read at load keep that value; the others are read at their first use", () => {
    localStorage.setItem("clipboard_integration_enabled", "false");
    localStorage.setItem("auto_paste", "false");
    const store = storeOver({ window: null });
    // Written behind the store's back, with no storage event.
    localStorage.setItem("clipboard_integration_enabled", "true");
    localStorage.setItem("auto_paste", "true");
    localStorage.setItem("theme", "2");
    expect(store.get("clipboardIntegration")).toBe(false);
    expect(store.get("autoPaste")).toBe(true);
    expect(store.get("theme")).toBe(2);
    localStorage.setItem("auto_paste", "false");
    expect(store.get("autoPaste")).toBe(true);
  });
});

describe("writing and resetting", () => {
  it("a write stores the JSON text and notifies once per change; a reset removes the key", () => {
    const store = storeOver();
    const listener = vi.fn();
    store.subscribe("appMenuIcon", listener);
    store.set("appMenuIcon", { kind: "builtin", name: "code" });
    store.set("appMenuIcon", { kind: "builtin", name: "code" });
    expect(localStorage.getItem("app_menu_icon")).toBe('{"kind":"builtin","name":"code"}');
    store.set("shortcut", "CONTROL+SHIFT+V");
    expect(localStorage.getItem("shortcut")).toBe('"CONTROL+SHIFT+V"');
    store.set("entry", "local");
    expect(localStorage.getItem(ENTRY_KEY)).toBe('"local"');
    store.reset("appMenuIcon");
    expect(localStorage.getItem("app_menu_icon")).toBeNull();
    expect(store.get("appMenuIcon")).toEqual({ kind: "builtin", name: "tessaron" });
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("refuses a value that is not one of the setting's", () => {
    const store = storeOver();
    expect(() => store.set("theme", 7 as never)).toThrow(TypeError);
    expect(() => store.set("clipboardIntegration", "true" as never)).toThrow(TypeError);
    expect(localStorage.length).toBe(0);
  });

  it("a write that storage refuses keeps the value in memory and warns", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const storage = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
      removeItem: () => undefined,
    };
    const store = storeOver({ storage });
    store.set("autoTagging", false);
    expect(store.get("autoTagging")).toBe(false);
    expect(warn).toHaveBeenCalledWith('Could not store the setting "auto_tagging":', expect.any(DOMException));
  });

  it("the version lives in memory only", () => {
    const store = storeOver();
    store.set("interfaceVersion", "1.4.0");
    expect(store.get("interfaceVersion")).toBe("1.4.0");
    expect(localStorage.length).toBe(0);
  });
});

describe("changes made by another window", () => {
  it("update the value in memory and notify, and a cleared storage brings back every default", () => {
    localStorage.setItem("source_website_enabled", "true");
    localStorage.setItem("shortcut", '"SUPER+SHIFT+V"');
    const store = storeOver();
    const website = vi.fn();
    store.subscribe("sourceWebsite", website);

    otherWindowWrites("source_website_enabled", "false");
    expect(store.get("sourceWebsite")).toBe(false);
    otherWindowWrites("source_website_enabled", "not json");
    expect(store.get("sourceWebsite")).toBe(false);
    expect(website).toHaveBeenCalledTimes(1);

    otherWindowWrites("theme", "2");
    expect(store.get("theme")).toBe(2);

    localStorage.clear();
    otherWindowWrites(null, null);
    expect([store.get("shortcut"), store.get("theme"), store.get("sourceWebsite")]).toEqual([null, 0, false]);
  });

  it("of another storage area are not ours", () => {
    const store = storeOver();
    otherWindowWrites("clipboard_integration_enabled", "false", sessionStorage);
    expect(store.get("clipboardIntegration")).toBe(true);
    sessionStorage.clear();
  });

  it("reach no store once disposed", () => {
    const store = storeOver();
    const listener = vi.fn();
    store.subscribe("clipboardIntegration", listener);
    store.dispose();
    otherWindowWrites("clipboard_integration_enabled", "false");
    expect(store.get("clipboardIntegration")).toBe(true);
    expect(listener).not.toHaveBeenCalled();
  });
});

describe("the entry marker read straight from storage", () => {
  it("passes by the in-memory value", () => {
    const store = storeOver({ window: null });
    expect(store.get("entry")).toBeNull();
    localStorage.setItem(ENTRY_KEY, '"account"');
    expect(readStored("entry", localStorage)).toBe("account");
    localStorage.setItem(ENTRY_KEY, "local");
    expect(readStored("entry", localStorage)).toBeNull();
    expect(readStored("entry", null)).toBeNull();
  });
});

describe("settings a host offers", () => {
  const cases: Array<[SettingName, Parameters<typeof capabilityRecord>[0], boolean]> = [
    ["theme", {}, true],
    ["autoTagging", {}, true],
    ["appMenuIcon", {}, true],
    ["shortcut", {}, false],
    ["shortcut", { inPageShortcut: true }, true],
    ["shortcut", { globalShortcut: true }, true],
    ["autoStart", { autoStart: true }, true],
    ["autoUpdate", { appUpdates: true }, false],
    ["autoUpdate", { appAutoUpdate: true }, true],
    ["sourceWebsite", { sourceAttribution: true }, false],
    ["sourceWebsite", { clipboardCapture: true }, true],
    ["sourceAttribution", { clipboardCapture: true }, false],
  ];
  it.each(cases)("%s with %j: %s", (name, capabilities, offered) => {
    expect(isSettingOffered(name, capabilityRecord(capabilities))).toBe(offered);
  });
});

describe("the setting hook", () => {
  function Shortcut() {
    const [shortcut, setShortcut, reset] = useSetting("shortcut");
    return (
      <>
        <output>{shortcut ?? "none"}</output>
        <button onClick={() => setShortcut("ALT+SHIFT+K")}>set</button>
        <button onClick={reset}>reset</button>
      </>
    );
  }

  it("shows the value, writes through, and follows other windows' changes", () => {
    const store = storeOver();
    render(
      <SettingsProvider store={store}>
        <Shortcut />
      </SettingsProvider>,
    );
    expect(screen.getByRole("status")).toHaveTextContent("none");
    act(() => screen.getByText("set").click());
    expect(screen.getByRole("status")).toHaveTextContent("ALT+SHIFT+K");
    expect(localStorage.getItem("shortcut")).toBe('"ALT+SHIFT+K"');
    act(() => otherWindowWrites("shortcut", '"CONTROL+ALT+P"'));
    expect(screen.getByRole("status")).toHaveTextContent("CONTROL+ALT+P");
    act(() => screen.getByText("reset").click());
    expect(screen.getByRole("status")).toHaveTextContent("none");
    expect(localStorage.getItem("shortcut")).toBeNull();
  });
});
