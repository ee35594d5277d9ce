// The telemetry object's rules with recording backends: nothing is created
// or sent before consent, backends follow the grant (slow and failed
// creations included), flags, identities, error reports, the global handlers
// and the start-up events. The error backend also posts to the stand-in.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startStandin, type HttpLogEntry, type Standin } from "../../../../tools/service-standin/index.js";
import type { AnalyticsBackend, ErrorBackend, Properties } from "./backends";
import { createErrorBackend } from "./error-backend";
import { formatWords } from "./formats";
import { ANALYTICS_OPT_OUT_KEY, LAST_VERSION_KEY } from "../../shared/keys";
import { bootTelemetry, createTelemetry, ERROR_REPORTING_KEY_PLACEHOLDER, isValidReportingKey, type TelemetryConfig } from "./telemetry";

const VALID_KEY = "https://public@errors.example/12";

class RecordingAnalytics implements AnalyticsBackend {
  events: Array<[string, Properties]> = [];
  identities: Array<string | null> = [];
  remote = new Map<string, boolean>();
  flagCallbacks = new Set<() => void>();
  stopped = false;
  track(event: string, properties: Properties) {
    this.events.push([event, properties]);
  }
  identify(userId: string | null) {
    this.identities.push(userId);
  }
  isFlagEnabled(key: string) {
    return this.remote.get(key);
  }
  onFlagsChanged(callback: () => void) {
    this.flagCallbacks.add(callback);
    return () => this.flagCallbacks.delete(callback);
  }
  announceFlags(values: Record<string, boolean>) {
    for (const [key, value] of Object.entries(values)) this.remote.set(key, value);
    for (const callback of [...this.flagCallbacks]) callback();
  }
  stop() {
    this.stopped = true;
  }
}

class RecordingErrors implements ErrorBackend {
  reports: Array<[unknown, unknown]> = [];
  users: Array<string | null> = [];
  stopped = false;
  async capture(error: unknown, context: unknown) {
    this.reports.push([error, context]);
  }
  setUser(userId: string | null) {
    this.users.push(userId);
  }
  stop() {
    this.stopped = true;
  }
}

/** A telemetry object whose backend creations are recorded and can be held back. */
function setUp(overrides: Partial<TelemetryConfig> = {}) {
  const made: RecordingAnalytics[] = [];
  const madeErrors: RecordingErrors[] = [];
  let hold: Promise<void> | null = null;
  let failNext = false;
  const config: TelemetryConfig = {
    analyticsHost: "https://analytics.example",
    analyticsKey: "abc_0123456789012345678901234567890123456789012",
    errorReportingKey: ERROR_REPORTING_KEY_PLACEHOLDER,
    release: "0.0.27",
    environment: "production",
    version: "0.0.27",
    platform: "linux",
    sessionReplay: true,
    location: { protocol: "tessaron:", hostname: "localhost" },
    createAnalytics: async () => {
      if (hold) await hold;
      if (failNext) {
        failNext = false;
        throw new Error("could not load");
      }
      const backend = new RecordingAnalytics();
      made.push(backend);
      return backend;
    },
    createErrors: async () => {
      const backend = new RecordingErrors();
      madeErrors.push(backend);
      return backend;
    },
    ...overrides,
  };
  const telemetry = createTelemetry(config);
  return {
    telemetry,
    made,
    madeErrors,
    holdCreation() {
      let release!: () => void;
      hold = new Promise((resolve) => (release = resolve));
      return () => {
        hold = null;
        release();
      };
    },
    failNextCreation() {
      failNext = true;
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("before consent", () => {
  it("a fresh installation creates no backend and sends nothing", async () => {
    const { telemetry, made, madeErrors } = setUp({ errorReportingKey: VALID_KEY });
    const flags = vi.fn();
    telemetry.flags.subscribe(flags);
    telemetry.flags.identify("user-1");
    await telemetry.analytics.track("desktop_app_opened");
    await telemetry.errors.capture(new Error("x"));
    await settle();
    expect(made).toEqual([]);
    expect(madeErrors).toEqual([]);
    expect(flags).toHaveBeenCalledTimes(1);
  });

  it("denied consent is no grant either", async () => {
    const { telemetry, made } = setUp();
    telemetry.consent.set("analytics", "denied");
    await telemetry.analytics.track("x");
    expect(made).toEqual([]);
  });
});

describe("analytics backend", () => {
  it("is created at the first event after the grant, which it sends with the fixed properties", async () => {
    const { telemetry, made } = setUp();
    telemetry.consent.set("analytics", "granted");
    expect(made).toEqual([]);
    await telemetry.analytics.track("copy_full", { host: "desktop", desktop_platform: "own value wins" });
    await telemetry.analytics.track("clicked_visit_app_website");
    expect(made).toHaveLength(1);
    expect(made[0]!.events).toEqual([
      ["copy_full", { desktop_version: "0.0.27", desktop_platform: "own value wins", host: "desktop" }],
      ["clicked_visit_app_website", { desktop_version: "0.0.27", desktop_platform: "linux" }],
    ]);
  });

  it("withdrawing stops it; granting again makes a new one that identifies the user again", async () => {
    const { telemetry, made } = setUp();
    telemetry.consent.set("analytics", "granted");
    telemetry.flags.identify("user-1");
    await settle();
    expect(made[0]!.identities).toEqual(["user-1"]);

    telemetry.consent.set("analytics", "denied");
    expect(made[0]!.stopped).toBe(true);
    await telemetry.analytics.track("dropped");
    expect(made[0]!.events).toEqual([]);
    expect(made).toHaveLength(1);

    telemetry.consent.set("analytics", "granted");
    await settle();
    expect(made).toHaveLength(2);
    expect(made[1]!.identities).toEqual(["user-1"]);
  });

  it("a creation that finishes after the grant went is stopped at once and never used", async () => {
    const { telemetry, made, holdCreation } = setUp();
    const release = holdCreation();
    telemetry.consent.set("analytics", "granted");
    const event = telemetry.analytics.track("queued");
    telemetry.consent.set("analytics", "denied");
    telemetry.consent.set("analytics", "granted");
    release();
    await event;
    expect(made[0]!.stopped).toBe(true);
    expect(made[0]!.events).toEqual([]);
    await telemetry.analytics.track("later");
    expect(made.at(-1)!.stopped).toBe(false);
    expect(made.at(-1)!.events.map(([name]) => name)).toEqual(["later"]);
  });

  it("a failed creation is forgotten, so the next use tries again", async () => {
    const { telemetry, made, failNextCreation } = setUp();
    telemetry.consent.set("analytics", "granted");
    failNextCreation();
    await telemetry.analytics.track("lost");
    expect(made).toEqual([]);
    await telemetry.analytics.track("sent");
    expect(made[0]!.events.map(([name]) => name)).toEqual(["sent"]);
  });

  it.each([
    ["the program's own page", { protocol: "tessaron:", hostname: "localhost" }, null, true],
    ["a loopback test page", { protocol: "http:", hostname: "127.0.0.1" }, null, true],
    ["the development server", { protocol: "http:", hostname: "localhost" }, null, false],
    ["a development server over https", { protocol: "https:", hostname: "localhost" }, null, false],
    ["a page with the opt-out entry", { protocol: "tessaron:", hostname: "localhost" }, "true", false],
    ["a page with another opt-out text", { protocol: "tessaron:", hostname: "localhost" }, "false", true],
  ])("on %s analytics is created: %s", async (_name, location, optOut, created) => {
    if (optOut !== null) localStorage.setItem(ANALYTICS_OPT_OUT_KEY, optOut);
    const { telemetry, made } = setUp({ location });
    telemetry.consent.set("analytics", "granted");
    await telemetry.analytics.track("x");
    expect(made.length).toBe(created ? 1 : 0);
  });

  it("follows a grant made in another window", async () => {
    const { telemetry, made } = setUp();
    localStorage.setItem("tessaron.consent.analytics", '"granted"');
    window.dispatchEvent(new StorageEvent("storage", { key: "tessaron.consent.analytics" }));
    telemetry.flags.subscribe(() => undefined);
    await settle();
    expect(made).toHaveLength(1);
    localStorage.removeItem("tessaron.consent.analytics");
    window.dispatchEvent(new StorageEvent("storage", { key: "tessaron.consent.analytics" }));
    expect(made[0]!.stopped).toBe(true);
  });
});

describe("feature flags", () => {
  const defaults = {
    copyAgain: false,
    save: false,
    rephrase: false,
    translate: false,
    ocr: false,
    describeImage: false,
    featureRequest: false,
    bugReport: false,
    autoUpdate: true,
  };

  it("give the defaults at once, remote values only while analytics is granted, and the defaults on every consent change", async () => {
    const { telemetry, made } = setUp();
    const seen: unknown[] = [];
    telemetry.flags.subscribe((flags) => seen.push(flags));
    expect(seen).toEqual([defaults]);

    telemetry.consent.set("analytics", "granted");
    await settle();
    expect(seen).toEqual([defaults, defaults]);
    made[0]!.announceFlags({ text_rephrase: true, desktop_auto_update: false, unrelated: true });
    expect(seen.at(-1)).toEqual({ ...defaults, rephrase: true, autoUpdate: false });

    const backend = made[0]!;
    telemetry.consent.set("analytics", "denied");
    expect(seen.at(-1)).toEqual(defaults);
    backend.announceFlags({ image_ocr: true });
    expect(seen.at(-1)).toEqual(defaults);
    expect(backend.flagCallbacks.size).toBe(0);
  });

  it("an unsubscribed listener hears nothing more", async () => {
    const { telemetry, made } = setUp();
    telemetry.consent.set("analytics", "granted");
    const listener = vi.fn();
    const unsubscribe = telemetry.flags.subscribe(listener);
    await settle();
    unsubscribe();
    made[0]!.announceFlags({ save_button: true });
    telemetry.consent.set("analytics", "denied");
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe("error reports", () => {
  it.each([
    [ERROR_REPORTING_KEY_PLACEHOLDER, false],
    ["https://public@errors.example/12", true],
    ["http://public@127.0.0.1:9000/prefix/7", true],
    ["https://errors.example/12", false],
    ["https://public@errors.example/", false],
    ["https://public@errors.example/project", false],
    ["ftp://public@errors.example/12", false],
  ])("the key %s is valid: %s", (key, valid) => {
    expect(isValidReportingKey(key)).toBe(valid);
  });

  it("with the built-in key nothing is created, granted or not", async () => {
    const { telemetry, madeErrors } = setUp();
    telemetry.consent.set("errorReporting", "granted");
    telemetry.flags.identify("user-1");
    await telemetry.errors.capture(new Error("x"));
    expect(madeErrors).toEqual([]);
  });

  it("with a valid key and the grant, reports go out and the user is recorded", async () => {
    const { telemetry, madeErrors } = setUp({ errorReportingKey: VALID_KEY });
    telemetry.flags.identify("user-1");
    await telemetry.errors.capture(new Error("before"));
    expect(madeErrors).toEqual([]);

    telemetry.consent.set("errorReporting", "granted");
    await settle();
    const error = new Error("after");
    await telemetry.errors.capture(error, { level: "warning", tags: { area: "sync" } });
    expect(madeErrors).toHaveLength(1);
    expect(madeErrors[0]!.users).toContain("user-1");
    expect(madeErrors[0]!.reports).toEqual([[error, { level: "warning", tags: { area: "sync" } }]]);

    telemetry.consent.set("errorReporting", "denied");
    expect(madeErrors[0]!.stopped).toBe(true);
  });

  it("the global handlers report errors and rejections once installed, and install only once", async () => {
    const { telemetry, madeErrors } = setUp({ errorReportingKey: VALID_KEY });
    telemetry.consent.set("errorReporting", "granted");
    const target = new EventTarget() as unknown as Window;
    const remove = telemetry.installGlobalHandlers(target);
    const again = telemetry.installGlobalHandlers(target);
    const thrown = new Error("thrown");
    target.dispatchEvent(new ErrorEvent("error", { error: thrown, message: "thrown" }));
    target.dispatchEvent(new ErrorEvent("error", { message: "only a message" }));
    const rejection = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.defineProperty(rejection, "reason", { value: "rejected" });
    target.dispatchEvent(rejection);
    await settle();
    again();
    expect(madeErrors[0]!.reports).toEqual([
      [thrown, { level: "fatal" }],
      ["only a message", { level: "fatal" }],
      ["rejected", { level: "error" }],
    ]);
    remove();
    target.dispatchEvent(new ErrorEvent("error", { message: "after removal" }));
    await settle();
    expect(madeErrors[0]!.reports).toHaveLength(3);
  });
});

describe("start-up events", () => {
  const boot = (telemetry: ReturnType<typeof setUp>["telemetry"]) =>
    bootTelemetry(telemetry, { version: "0.0.27", platform: "linux", autoUpdate: true, window: new EventTarget() as unknown as Window });

  it("with the grant: the opening event, then the update event for another last version, and the version kept", async () => {
    localStorage.setItem(LAST_VERSION_KEY, "0.0.26");
    localStorage.setItem("tessaron.consent.analytics", '"granted"');
    const { telemetry, made } = setUp();
    await boot(telemetry);
    const [opened, updated] = made[0]!.events;
    expect(opened).toEqual([
      "desktop_app_opened",
      {
        desktop_version: "0.0.27",
        desktop_platform: "linux",
        desktop_auto_update: true,
        $set: { desktop_version: "0.0.27", desktop_platform: "linux", desktop_auto_update: true },
        $set_once: { desktop_first_version: "0.0.27" },
      },
    ]);
    expect(updated).toEqual([
      "desktop_update_completed",
      {
        desktop_version: "0.0.27",
        desktop_platform: "linux",
        previous_version: "0.0.26",
        $set: { desktop_previous_version: "0.0.26", desktop_last_update_at: expect.stringMatching(/^\d{4}-\d\d-\d\dT/) },
      },
    ]);
    expect(localStorage.getItem(LAST_VERSION_KEY)).toBe("0.0.27");
  });

  it.each([
    ["a first start", null, ["desktop_app_opened"]],
    ["the same version", "0.0.27", ["desktop_app_opened"]],
  ])("with the grant and %s, no update event", async (_name, stored, events) => {
    if (stored !== null) localStorage.setItem(LAST_VERSION_KEY, stored);
    localStorage.setItem("tessaron.consent.analytics", '"granted"');
    const { telemetry, made } = setUp();
    await boot(telemetry);
    expect(made[0]!.events.map(([name]) => name)).toEqual(events);
  });

  it("without the grant nothing is sent and the stored version stays", async () => {
    localStorage.setItem(LAST_VERSION_KEY, "0.0.26");
    const { telemetry, made } = setUp();
    await boot(telemetry);
    expect(made).toEqual([]);
    expect(localStorage.getItem(LAST_VERSION_KEY)).toBe("0.0.26");
  });
});

describe("the format words of a partial copy", () => {
  it("names each kind once, in order", () => {
    expect(
      formatWords([
        "public.utf8-plain-text",
        "public.UTF16-plain-text",
        "NSStringPboardType",
        "public.html",
        "public.png",
        "com.figma.Data",
        "com.microsoft.Word.doc",
        "com.microsoft.excel.xls",
        "application/x-Excalidraw+json",
        "org.example.private",
        "PUBLIC.HTML",
      ]),
    ).toEqual(["text", "HTML", "image", "Figma data", "Word data", "Excel data", "Excalidraw data", "other app data"]);
  });
});

describe("the error backend against the stand-in", () => {
  let standin: Standin;
  beforeAll(async () => {
    standin = await startStandin();
  });
  afterAll(() => standin.close());
  beforeEach(() => standin.reset());

  it("posts one report with the user id, and refuses once stopped", async () => {
    let granted = true;
    const backend = await createErrorBackend({
      key: standin.reportingKey,
      release: "0.0.27",
      environment: "production",
      granted: () => granted,
    });
    backend.setUser("user-1");
    await backend.capture(new TypeError("bad"), { level: "fatal", tags: { area: "sync" }, extra: { n: 1 } });
    const [report] = standin.log({ kind: "http" }) as HttpLogEntry[];
    expect(report).toMatchObject({ method: "POST", path: "/reports/1" });
    expect(report!.headers["x-tessaron-report-key"]).toBe("standin");
    expect(report!.headers.cookie).toBeUndefined();
    expect(report!.json).toMatchObject({
      name: "TypeError",
      message: "bad",
      level: "fatal",
      tags: { area: "sync" },
      extra: { n: 1 },
      release: "0.0.27",
      environment: "production",
      user: { id: "user-1" },
    });

    granted = false;
    await expect(backend.capture(new Error("x"), {})).rejects.toThrow("Error reporting is disabled");
    granted = true;
    standin.script({ method: "POST", path: "/reports/1", delayMs: 2000, json: {} });
    const inFlight = backend.capture(new Error("slow"), {});
    await new Promise((resolve) => setTimeout(resolve, 50));
    backend.stop();
    await expect(inFlight).rejects.toMatchObject({ name: "AbortError" });
    await expect(backend.capture(new Error("after stop"), {})).rejects.toThrow("Error reporting is disabled");
  });
});
