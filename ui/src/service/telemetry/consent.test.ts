// The consent store over local storage: what each stored text reads as,
// writing and removing, notifications (changes in other windows included),
// and storage that fails or is missing.
import { afterEach, describe, expect, it, vi } from "vitest";
import { consentKey, createConsentStore } from "./consent";

afterEach(() => {
  vi.useRealTimers();
});

describe("reading", () => {
  it.each([
    ['"granted"', "granted"],
    ['"denied"', "denied"],
    ['"unknown"', "unknown"],
    ["granted", "unknown"],
    ['"Granted"', "unknown"],
    ["true", "unknown"],
    ["", "unknown"],
    [null, "unknown"],
  ])("the stored text %j reads as %s", (text, value) => {
    if (text !== null) localStorage.setItem("tessaron.consent.analytics", text);
    const store = createConsentStore();
    expect(store.get("analytics")).toBe(value);
    expect(store.isGranted("analytics")).toBe(value === "granted");
    expect(store.get("errorReporting")).toBe("unknown");
  });
});

describe("writing", () => {
  it("stores JSON texts, removes the key for unknown, and notifies only on a change", () => {
    const store = createConsentStore();
    const listener = vi.fn();
    store.subscribe(listener);

    store.set("errorReporting", "granted");
    expect(localStorage.getItem(consentKey("errorReporting"))).toBe('"granted"');
    store.set("errorReporting", "granted");
    store.set("errorReporting", "denied");
    expect(localStorage.getItem("tessaron.consent.errorReporting")).toBe('"denied"');
    store.set("errorReporting", "unknown");
    expect(localStorage.getItem("tessaron.consent.errorReporting")).toBeNull();
    store.set("crashes" as never, "granted");
    expect(localStorage.length).toBe(0);
    expect(listener).toHaveBeenCalledTimes(3);
  });

  it("reset returns every category to unknown and notifies once, only when something changed", () => {
    const store = createConsentStore();
    const listener = vi.fn();
    store.subscribe(listener);
    store.reset();
    expect(listener).not.toHaveBeenCalled();
    store.set("analytics", "granted");
    store.set("errorReporting", "denied");
    listener.mockClear();
    store.reset();
    expect(listener).toHaveBeenCalledTimes(1);
    expect([store.get("analytics"), store.get("errorReporting")]).toEqual(["unknown", "unknown"]);
    expect(localStorage.length).toBe(0);
  });

  it("a failing listener does not stop the others and its failure surfaces afterwards", () => {
    vi.useFakeTimers();
    const store = createConsentStore();
    const second = vi.fn();
    const stopFailing = store.subscribe(() => {
      throw new Error("listener broke");
    });
    const stopSecond = store.subscribe(second);
    expect(() => store.set("analytics", "granted")).not.toThrow();
    expect(second).toHaveBeenCalledTimes(1);
    expect(() => vi.runAllTimers()).toThrow("listener broke");
    stopFailing();
    stopSecond();
  });
});

describe("other windows", () => {
  it("a change written by another window is read and notified while someone listens", () => {
    const store = createConsentStore();
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);

    localStorage.setItem("tessaron.consent.analytics", '"granted"');
    window.dispatchEvent(new StorageEvent("storage", { key: "tessaron.consent.analytics" }));
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.isGranted("analytics")).toBe(true);

    // Another key changing, or a repeated event, is no change of consent.
    localStorage.setItem("other", "1");
    window.dispatchEvent(new StorageEvent("storage", { key: "other" }));
    window.dispatchEvent(new StorageEvent("storage", { key: "tessaron.consent.analytics" }));
    expect(listener).toHaveBeenCalledTimes(1);

    unsubscribe();
    localStorage.removeItem("tessaron.consent.analytics");
    window.dispatchEvent(new StorageEvent("storage", { key: null }));
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe("storage that fails or is missing", () => {
  it("failing storage reads as unknown and writes are ignored", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    };
    const store = createConsentStore({ storage: broken, window: null });
    expect(store.get("analytics")).toBe("unknown");
    expect(() => store.set("analytics", "granted")).not.toThrow();
    expect(() => store.reset()).not.toThrow();
  });

  it("without storage, consent is kept in memory for this page only", () => {
    const store = createConsentStore({ storage: null, window: null });
    expect(store.get("analytics")).toBe("unknown");
    store.set("analytics", "granted");
    expect(store.isGranted("analytics")).toBe(true);
    expect(localStorage.length).toBe(0);
    expect(createConsentStore({ storage: null, window: null }).get("analytics")).toBe("unknown");
  });
});
