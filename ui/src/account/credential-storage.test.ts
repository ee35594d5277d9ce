// The credential-backed storage against a scripted vault, on fake timers:
// its modes at opening (fast, slow past the time-out, unusable, failing, a
// token left in local storage), the late answer of a slow vault, and the
// serialised vault writes with their failures.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createTokenStore,
  isUnusableStore,
  openCredentialStorage,
  SESSION_TOKEN_KEY,
  type TokenVault,
} from "./credential-storage";

type Step = { value?: string | null; error?: string; delay?: number };

/** A vault whose answers follow a script; each call is recorded. */
function scriptedVault(gets: Step[], writes: Step[] = []) {
  const calls: string[] = [];
  const run = <T>(step: Step | undefined, value: T): Promise<T> =>
    new Promise((resolve, reject) => {
      const settle = () => (step?.error !== undefined ? reject(new Error(step.error)) : resolve(value));
      if (step?.delay) setTimeout(settle, step.delay);
      else settle();
    });
  const vault: TokenVault = {
    get() {
      calls.push("get");
      const step = gets.shift();
      return run(step, step?.value ?? null);
    },
    set(token) {
      calls.push(`set ${token}`);
      return run(writes.shift(), undefined);
    },
    delete() {
      calls.push("delete");
      return run(writes.shift(), undefined);
    },
  };
  return { vault, calls };
}

function localWith(token?: string): Storage {
  localStorage.clear();
  if (token !== undefined) localStorage.setItem(SESSION_TOKEN_KEY, token);
  return localStorage;
}

let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  error = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

async function open(gets: Step[], options: { legacy?: string; writes?: Step[] } = {}) {
  const { vault, calls } = scriptedVault(gets, options.writes);
  const toasts: string[] = [];
  const opening = openCredentialStorage({ vault, local: localWith(options.legacy), showError: (t) => toasts.push(t) });
  await vi.advanceTimersByTimeAsync(4_000);
  const storage = await opening;
  return { storage, calls, toasts };
}

describe("opening the storage", () => {
  it.each([
    {
      name: "a vault answering a token",
      gets: [{ value: "vault-token" }],
      mode: "vault",
      token: "vault-token",
      calls: ["get"],
    },
    { name: "a vault holding nothing", gets: [{ value: null }], mode: "vault", token: null, calls: ["get"] },
    {
      name: "a legacy token in local storage",
      gets: [{ value: null }],
      legacy: "old-token",
      mode: "vault",
      token: "old-token",
      calls: ["get", "set old-token"],
    },
    {
      name: "a keyring without storage access",
      gets: [{ error: "NoStorageAccess: Couldn't access platform secure storage: no bus" }],
      legacy: "old-token",
      mode: "fallback",
      token: "old-token",
      calls: ["get"],
      warned: "NoStorageAccess: Couldn't access platform secure storage: no bus",
    },
    {
      name: "a failing platform store",
      gets: [{ error: "PlatformFailure: Platform secure storage failure: locked" }],
      mode: "fallback",
      token: null,
      calls: ["get"],
      warned: "PlatformFailure",
    },
    {
      name: "a read failure",
      gets: [{ error: "BadEncoding: Data is not UTF-8 encoded" }],
      legacy: "old-token",
      mode: "vault",
      token: "old-token",
      calls: ["get"],
      reported: "read",
    },
    {
      name: "a vault slower than 4,000 ms",
      gets: [{ value: "late", delay: 6_000 }],
      mode: "pending",
      token: null,
      calls: ["get"],
      warned: "no answer from the credential store within 4000 ms",
    },
  ])("with $name: mode $mode, token $token", async ({ gets, legacy, mode, token, calls, warned, reported }) => {
    const opened = await open(gets, legacy === undefined ? {} : { legacy });
    expect(opened.storage.mode).toBe(mode);
    expect(opened.storage.getItem(SESSION_TOKEN_KEY)).toBe(token);
    expect(opened.calls).toEqual(calls);
    // The token is never left in local storage, whatever the mode (pending has not looked yet).
    if (mode !== "pending") expect(localStorage.getItem(SESSION_TOKEN_KEY)).toBeNull();
    if (warned) {
      expect(warn).toHaveBeenCalledTimes(1);
      expect(String(warn.mock.calls[0]![0])).toContain(warned);
    } else expect(warn).not.toHaveBeenCalled();
    if (reported) {
      expect(error).toHaveBeenCalledWith("Credential store read failed: BadEncoding: Data is not UTF-8 encoded");
      expect(opened.toasts).toEqual([
        "Couldn't read your sign-in in the credential store: BadEncoding: Data is not UTF-8 encoded",
      ]);
    } else expect(opened.toasts).toEqual([]);
  });

  it("other keys go straight to local storage in every mode", async () => {
    const { storage } = await open([{ error: "NoStorageAccess: none" }]);
    storage.setItem("theme", "1");
    expect(localStorage.getItem("theme")).toBe("1");
    expect(storage.getItem("theme")).toBe("1");
    storage.removeItem("theme");
    expect(localStorage.getItem("theme")).toBeNull();
  });
});

describe("a vault that answers after the time-out", () => {
  it.each([
    { name: "nothing written meanwhile", gets: [{ value: "late", delay: 6_000 }], write: undefined, token: "late", calls: ["get"] },
    {
      name: "a token written meanwhile",
      gets: [{ value: "late", delay: 6_000 }],
      write: "mine",
      token: "mine",
      calls: ["get", "set mine"],
    },
    {
      name: "the token removed meanwhile",
      gets: [{ value: "late", delay: 6_000 }],
      write: null,
      token: null,
      calls: ["get", "delete"],
    },
    {
      name: "a failure, retried once",
      gets: [{ error: "BadEncoding: x", delay: 6_000 }, { value: "second" }],
      write: undefined,
      token: "second",
      calls: ["get", "get"],
    },
  ])("with $name, ends in vault mode holding $token", async ({ gets, write, token, calls }) => {
    const { storage, calls: made } = await open(gets);
    expect(storage.mode).toBe("pending");
    if (write === null) storage.removeItem(SESSION_TOKEN_KEY);
    else if (write !== undefined) storage.setItem(SESSION_TOKEN_KEY, write);
    // Pending writes stay in memory.
    expect(made).toEqual(["get"]);
    await vi.advanceTimersByTimeAsync(2_000);
    await storage.flush();
    expect(storage.mode).toBe("vault");
    expect(storage.getItem(SESSION_TOKEN_KEY)).toBe(token);
    expect(made).toEqual(calls);
  });

  it.each([
    ["unusable", "NoStorageAccess: gone", "fallback", 0],
    ["failing twice", "BadEncoding: x", "vault", 1],
  ])("%s at the end: mode %s, the written token kept, one warning", async (_name, failure, mode, reports) => {
    const { storage, toasts } = await open([
      { error: failure, delay: 6_000 },
      { error: failure },
    ]);
    storage.setItem(SESSION_TOKEN_KEY, "mine");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(storage.mode).toBe(mode);
    expect(storage.getItem(SESSION_TOKEN_KEY)).toBe("mine");
    expect(warn).toHaveBeenCalledTimes(1);
    expect(toasts).toHaveLength(reports);
    expect(localStorage.getItem(SESSION_TOKEN_KEY)).toBeNull();
  });
});

describe("writes in vault mode", () => {
  it("are sent one after another in call order, the key kept out of local storage", async () => {
    const { storage, calls } = await open([{ value: null }], { writes: [{ delay: 50 }, { delay: 10 }, {}] });
    storage.setItem(SESSION_TOKEN_KEY, "a");
    storage.removeItem(SESSION_TOKEN_KEY);
    storage.setItem(SESSION_TOKEN_KEY, "b");
    expect(storage.getItem(SESSION_TOKEN_KEY)).toBe("b");
    await vi.advanceTimersByTimeAsync(100);
    await storage.flush();
    expect(calls).toEqual(["get", "set a", "delete", "set b"]);
    expect(localStorage.getItem(SESSION_TOKEN_KEY)).toBeNull();
  });

  it.each([
    ["save", "setItem", "PlatformFailure: locked", "fallback", []],
    ["save", "setItem", "BadEncoding: x", "vault", ["Couldn't save your sign-in in the credential store: BadEncoding: x"]],
    ["remove", "removeItem", "BadEncoding: y", "vault", ["Couldn't remove your sign-in in the credential store: BadEncoding: y"]],
  ])("a failed %s (%s, %s) leaves mode %s and keeps the new value", async (_op, method, failure, mode, shown) => {
    const { storage, calls, toasts } = await open([{ value: "old" }], { writes: [{ error: failure }] });
    if (method === "setItem") storage.setItem(SESSION_TOKEN_KEY, "new");
    else storage.removeItem(SESSION_TOKEN_KEY);
    await storage.flush();
    expect(storage.mode).toBe(mode);
    expect(storage.getItem(SESSION_TOKEN_KEY)).toBe(method === "setItem" ? "new" : null);
    expect(toasts).toEqual(shown);
    // Once unusable, the store is asked nothing more, and local storage holds nothing.
    storage.setItem(SESSION_TOKEN_KEY, "later");
    await storage.flush();
    expect(calls.length).toBe(mode === "fallback" ? 2 : 3);
    expect(localStorage.getItem(SESSION_TOKEN_KEY)).toBeNull();
  });
});

describe("the token store", () => {
  it("reads, sets and clears the diverted key", async () => {
    const { storage } = await open([{ value: "t" }]);
    const store = createTokenStore(storage);
    expect(store.get()).toBe("t");
    store.set("u");
    expect(storage.getItem(SESSION_TOKEN_KEY)).toBe("u");
    store.clear();
    expect(store.get()).toBeNull();
  });
});

it.each([
  ["NoStorageAccess: x", true],
  ["PlatformFailure: y", true],
  ["NoEntry: z", false],
  ["Credential store task failed: PlatformFailure", false],
  ["NoStorageAccessible", false],
])("%j is an unusable store: %s", (text, unusable) => {
  expect(isUnusableStore(new Error(text))).toBe(unusable);
  expect(isUnusableStore(text)).toBe(unusable);
});
