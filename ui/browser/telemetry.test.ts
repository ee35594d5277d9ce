// The service client and telemetry in chromium, against the stand-in
// service: nothing goes to the analytics or error-reporting hosts before
// consent and the events do after it (granted from another window), flags
// start at their defaults and take the stand-in's remote values, and the
// client's requests pass CORS with their headers and cookies.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { startStandin, type HttpLogEntry, type Standin } from "../../tools/service-standin/index.js";
import { launchChromium } from "./harness";

const harness = inject("harnessUrl");
const ANALYTICS_KEY = "tst_0123456789abcdefghijABCDEFGHIJ0123456789abc";

const DESKTOP_AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

const DEFAULT_FLAGS = {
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

describe.skipIf(!inject("chromium"))("service client and telemetry in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let context: BrowserContext;
  /** Every URL the browser asked for, in order. */
  let network: string[];

  beforeAll(async () => {
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });
  beforeEach(async () => {
    standin.reset();
    await context?.close();
    // The analytics client drops the events of a browser that looks headless or driven.
    context = await browser.newContext({ userAgent: DESKTOP_AGENT });
    network = [];
    context.on("request", (request) => network.push(request.url()));
    await context.addInitScript(
      (options) => {
        Object.defineProperty(Navigator.prototype, "webdriver", { get: () => false });
        window.tessaronServiceOptions = options;
      },
      { standin: standin.url, analyticsHost: standin.analyticsHost, analyticsKey: ANALYTICS_KEY, reportingKey: standin.reportingKey },
    );
  });

  async function open(): Promise<Page> {
    const page = await context.newPage();
    await page.goto(`${harness}telemetry.html`);
    await page.waitForFunction(() => window.tessaronServices !== undefined);
    await page.evaluate(() => window.tessaronServices!.booted);
    return page;
  }

  const flagsOf = async (page: Page) => JSON.parse((await page.textContent("#flags")) ?? "null");
  const toTelemetry = (url: string) => url.startsWith(standin.analyticsHost) || url.startsWith(`${standin.url}/reports/`);
  const logged = (prefix: string) => (standin.log({ kind: "http" }) as HttpLogEntry[]).filter((e) => e.path.startsWith(prefix));

  /** The events the analytics host took in, one request or a batch each. */
  function events(): Array<{ event: string; properties: Record<string, unknown> }> {
    return logged("/ingest/e").flatMap((entry) => {
      const body = entry.json as { batch?: unknown[] } | unknown[] | undefined;
      const list = Array.isArray(body) ? body : (body?.batch ?? [body]);
      return list.filter((e): e is { event: string; properties: Record<string, unknown> } => typeof (e as { event?: unknown })?.event === "string");
    });
  }
  const eventNames = () => events().map((e) => e.event);

  async function useEverything(page: Page, event: string) {
    await page.evaluate(async (name) => {
      const { telemetry } = window.tessaronServices!;
      await telemetry.analytics.track(name, { host: "desktop" });
      telemetry.flags.identify("user-standin");
      setTimeout(() => {
        throw new Error("an error nobody caught");
      }, 0);
      void Promise.reject(new Error("a rejection nobody handled"));
    }, event);
    await page.waitForTimeout(1500);
  }

  it("sends nothing before consent, and events and reports once it is granted in another window", async () => {
    standin.setFlags({ text_rephrase: true, save_button: true, desktop_auto_update: false });
    const page = await open();
    await useEverything(page, "clicked_visit_app_website");
    expect(network.filter(toTelemetry)).toEqual([]);
    expect(logged("/ingest/")).toEqual([]);
    expect(logged("/reports/")).toEqual([]);
    // Neither client is even loaded.
    expect(network.filter((url) => /(analytics|error)-backend/.test(url))).toEqual([]);
    expect(await flagsOf(page)).toEqual(DEFAULT_FLAGS);

    // The settings window grants both; this page hears it through the storage event.
    const settings = await context.newPage();
    await settings.goto(`${harness}telemetry.html`);
    await settings.evaluate(() => {
      window.tessaronServices!.telemetry.consent.set("analytics", "granted");
      window.tessaronServices!.telemetry.consent.set("errorReporting", "granted");
    });
    await page.waitForFunction(() => JSON.parse(document.getElementById("flags")!.textContent!).rephrase === true);
    expect(await flagsOf(page)).toEqual({ ...DEFAULT_FLAGS, rephrase: true, save: true, autoUpdate: false });
    expect(network.some((url) => /analytics-backend/.test(url))).toBe(true);

    await useEverything(page, "clicked_visit_app_website");
    await expect.poll(eventNames).toContain("clicked_visit_app_website");
    const event = events().find((e) => e.event === "clicked_visit_app_website");
    expect(event!.properties).toMatchObject({ host: "desktop", desktop_version: "0.0.27", desktop_platform: "linux" });
    const reports = () => logged("/reports/").filter((e) => e.method === "POST");
    await expect.poll(() => reports().map((e) => (e.json as { message: string }).message)).toEqual(
      expect.arrayContaining(["an error nobody caught", "a rejection nobody handled"]),
    );
    const report = reports()[0]!;
    expect(report.headers.cookie).toBeUndefined();
    expect(report.headers.referer).toBeUndefined();
    expect((report.json as { user: unknown }).user).toEqual({ id: "user-standin" });

    // A new start under the grant sends the opening event.
    await page.reload();
    await page.waitForFunction(() => window.tessaronServices !== undefined);
    await page.evaluate(() => window.tessaronServices!.booted);
    await expect.poll(eventNames).toContain("desktop_app_opened");

    // Withdrawn: the flags fall back and nothing more is sent.
    await settings.evaluate(() => window.tessaronServices!.telemetry.consent.set("analytics", "denied"));
    await page.waitForFunction(() => JSON.parse(document.getElementById("flags")!.textContent!).rephrase === false);
    standin.clearLog();
    network = [];
    await page.evaluate(() => window.tessaronServices!.telemetry.analytics.track("after_withdrawal"));
    await page.waitForTimeout(1500);
    expect(network.filter((url) => url.startsWith(standin.analyticsHost))).toEqual([]);
    expect(logged("/ingest/")).toEqual([]);
  });

  it("the client's requests pass CORS with the token, its headers and the host's cookies", async () => {
    const page = await open();
    // The stand-in answers a sync push only for a session it knows.
    standin.issueToken("token-from-the-store");
    standin.script({
      method: "GET",
      path: "/api/check-updates",
      json: {},
      headers: { "set-cookie": "standin_session=abc; Path=/; SameSite=Lax" },
    });
    const answers = await page.evaluate(async () => {
      localStorage.setItem("session_token", "token-from-the-store");
      const { client } = window.tessaronServices!;
      const first = await client.get("check-updates");
      const created = await client.post("collections", { json: { name: "Shared", visibility: "shared" } });
      const pushed = await client.post("sync/push", { json: { items: [], collections: [] } });
      return { first, created, pushed };
    });
    expect(answers.first).toEqual({});
    expect(answers.created).toMatchObject({ name: "Shared", visibility: "shared", rev: expect.stringMatching(/^\d{13}-\d{6}-standin-service$/) });
    expect(answers.pushed).toEqual({ applied: 0, stale: [], rejected: [] });

    const origin = new URL(harness).origin;
    const collection = logged("/api/collections").find((e) => e.method === "POST")!;
    const preflight = logged("/api/collections").find((e) => e.method === "OPTIONS")!;
    expect(preflight.headers.origin).toBe(origin);
    expect(collection.headers).toMatchObject({
      origin,
      authorization: "Bearer token-from-the-store",
      "x-tessaron-sharing": "1",
      "x-tessaron-client": "desktop/0.0.27",
      cookie: "standin_session=abc",
    });
    const push = logged("/api/sync/push").find((e) => e.method === "POST")!;
    expect(push.headers["x-tessaron-sharing"]).toBeUndefined();
    expect(push.headers.cookie).toBe("standin_session=abc");
  });
});
