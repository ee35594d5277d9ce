// The frame and its routes in chromium, on the fake host and against the
// stand-in service: the guards' table (set-up first on a host with
// shortcuts, the sign-in page for a signed-out user without an entry choice,
// replacing the history entry, also before set-up), the skip link only with
// the main landmark, the not-found view's way back to the history, the app
// menu's keyboard rules and its entries by availability ("App settings"
// always, leading to the settings page; the support entries signed in with
// their flags), the bug report's request as the service receives it, and the
// title bar's screenshot button showing the capture in the overlay.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../tools/service-standin/index.js";
import { launchChromium } from "./harness";

const harness = inject("harnessUrl");
const origin = harness ? new URL(harness).origin : "";

interface Profile {
  entry?: "local" | "account";
  shortcut?: string;
  skipped?: boolean;
  signedIn?: boolean;
  flags?: Record<string, boolean>;
}

describe.skipIf(!inject("chromium"))("the frame in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  beforeAll(async () => {
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });
  beforeEach(() => standin.reset());

  async function open(path: string, profile: Profile): Promise<Page> {
    const context = await browser.newContext({ viewport: { width: 360, height: 520 } });
    const page = await context.newPage();
    await page.addInitScript(
      ({ profile, service, token }) => {
        // Stored once: a reload after a reset must find what the reset left.
        if (sessionStorage.getItem("profiled") === null) {
          sessionStorage.setItem("profiled", "1");
          if (profile.entry) localStorage.setItem("tessaron.entry", JSON.stringify(profile.entry));
          if (profile.shortcut) localStorage.setItem("shortcut", JSON.stringify(profile.shortcut));
          if (profile.skipped) localStorage.setItem("tessaron.shortcutSetupSkipped", "true");
        }
        window.tessaronServiceUrl = service;
        if (profile.signedIn) window.tessaronSessionToken = token;
        window.tessaronFakeOptions = { flags: profile.flags ?? {} };
        // Every move of the route, with its time since the document began.
        const moves: { path: string; at: number }[] = [];
        (window as { routeMoves?: typeof moves }).routeMoves = moves;
        for (const name of ["pushState", "replaceState"] as const) {
          const original = history[name].bind(history);
          history[name] = (...args: Parameters<History["pushState"]>) => {
            original(...args);
            moves.push({ path: location.pathname, at: performance.now() });
          };
        }
      },
      { profile, service: standin.url, token: DEFAULT_TOKEN },
    );
    await page.goto(`${origin}${path}`);
    await page.locator("[data-host='fake']").waitFor({ state: "attached" });
    return page;
  }

  const pathOf = (page: Page) => new URL(page.url()).pathname;

  it.each([
    ["no shortcut stored", "/", "/setup", { entry: "local" }],
    ["no shortcut stored, on the guide", "/window-manager", "/window-manager", { entry: "local" }],
    ["no shortcut stored, on settings", "/settings", "/settings", { entry: "local" }],
    ["set-up skipped", "/", "/", { entry: "local", skipped: true }],
    ["a shortcut stored", "/hiding", "/hiding", { entry: "local", shortcut: "CONTROL+SHIFT+V" }],
    ["signed out without an entry choice", "/settings", "/sign-in", { shortcut: "CONTROL+SHIFT+V" }],
    ["signed out without an entry choice or a shortcut", "/", "/sign-in", {}],
    ["signed in without an entry choice", "/", "/", { signedIn: true, skipped: true }],
  ] as [string, string, string, Profile][])("%s: %s ends on %s", async (_name, path, expected, profile) => {
    const page = await open(path, profile);
    await page.waitForFunction((want) => location.pathname === want, expected);
    // The page settles there: no guard moves it on. Only the hiding notice goes on by itself,
    // to the history two seconds after it opens, which a slow machine reaches within the wait.
    await page.waitForTimeout(300);
    const moves = await page.evaluate(() => (window as { routeMoves?: { path: string; at: number }[] }).routeMoves!);
    const away = moves.slice(moves.findIndex((move) => move.path === expected) + 1).filter((move) => move.path !== expected);
    expect(away.filter((move) => !(expected === "/hiding" && move.path === "/" && move.at >= 2_000))).toEqual([]);
    if (away.length === 0) expect(pathOf(page)).toBe(expected);
    const onSignIn = expected === "/sign-in";
    expect(await page.locator("main").count()).toBe(onSignIn ? 0 : 1);
    expect(await page.getByRole("link", { name: "Skip to main content" }).count()).toBe(onSignIn ? 0 : 1);
    if (profile.signedIn) {
      await page.waitForFunction(() => localStorage.getItem("tessaron.entry") === '"account"');
    }
    if (onSignIn) {
      // The redirect replaced the entry: Back leaves the interface instead of returning to it.
      await page.goBack();
      expect(page.url()).not.toContain("/settings");
      expect(page.url().startsWith(origin)).toBe(false);
    }
    await page.context().close();
  });

  const menuEntries = (page: Page) => page.getByRole("menu", { name: "App menu" }).getByRole("menuitem").allTextContents();
  const focused = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent);

  it("an unknown path shows the not-found view, whose link leads back to the history", async () => {
    const page = await open("/nowhere", { entry: "local", skipped: true });
    const main = page.locator("main");
    await main.getByText("Not Found").waitFor();
    await main.getByRole("link", { name: "Back to the history" }).click();
    await page.waitForFunction(() => location.pathname === "/");
    await main.getByRole("heading", { name: "Clipboard history" }).waitFor();
    await page.context().close();
  });

  it("the app menu follows its keyboard rules and offers only the entries that lead somewhere", async () => {
    const flags = { bugReport: true, featureRequest: true };
    // Signed out the support entries are missing whatever their flags; "App settings" leads to the settings page.
    const signedOut = await open("/", { entry: "local", skipped: true, flags });
    await signedOut.getByRole("heading", { name: "Clipboard history" }).waitFor({ state: "attached" });
    await signedOut.getByRole("button", { name: "App menu" }).click();
    expect(await menuEntries(signedOut)).toEqual(["App settings"]);
    await signedOut.getByRole("menuitem", { name: "App settings" }).click();
    await signedOut.getByRole("heading", { name: "App Settings" }).waitFor();
    expect(pathOf(signedOut)).toBe("/settings");
    expect(await signedOut.getByRole("menu").count()).toBe(0);
    await signedOut.context().close();

    const page = await open("/", { entry: "local", skipped: true, signedIn: true, flags });
    await page.waitForFunction(() => window.tessaronFake!.callsTo("flags.identify").some(([id]) => id === "user-standin"));
    const button = page.getByRole("button", { name: "App menu" });
    await button.click();
    expect(await button.getAttribute("aria-expanded")).toBe("true");
    expect(await button.getAttribute("aria-haspopup")).toBe("menu");
    expect(await menuEntries(page)).toEqual(["App settings", "Report a bug", "Request a feature"]);
    const steps: [string, string][] = [
      ["ArrowDown", "App settings"],
      ["ArrowUp", "Request a feature"],
      ["ArrowDown", "App settings"],
      ["ArrowDown", "Report a bug"],
      ["ArrowDown", "Request a feature"],
      ["ArrowDown", "App settings"],
      ["End", "Request a feature"],
      ["Home", "App settings"],
    ];
    await button.focus();
    for (const [key, expected] of steps) {
      await page.keyboard.press(key);
      expect([key, await focused(page)]).toEqual([key, expected]);
    }
    await page.keyboard.press("Escape");
    expect(await page.getByRole("menu").count()).toBe(0);
    expect(await focused(page)).toBe("App menu");

    // On the open menu's button: ArrowUp goes to the last entry, Escape closes.
    await button.click();
    await button.focus();
    await page.keyboard.press("ArrowUp");
    expect(await focused(page)).toBe("Request a feature");
    await button.focus();
    await page.keyboard.press("Escape");
    expect(await page.getByRole("menu").count()).toBe(0);

    // An entry runs and the click closes the menu.
    await button.click();
    await page.getByRole("menuitem", { name: "Report a bug" }).click();
    await page.locator("dialog#bug-report-dialog").getByRole("heading", { name: "Report a Bug" }).waitFor();
    expect(await page.getByRole("menu").count()).toBe(0);
    await page.context().close();
  });

  it("a bug report reaches the service as one description with the steps below their line", async () => {
    const page = await open("/", { entry: "local", skipped: true, signedIn: true, flags: { bugReport: true } });
    const dialog = page.locator("dialog#bug-report-dialog");
    const openDialog = async () => {
      await page.getByRole("button", { name: "App menu" }).click();
      await page.getByRole("menuitem", { name: "Report a bug" }).click();
      await dialog.getByRole("heading", { name: "Report a Bug" }).waitFor();
    };
    await openDialog();
    await dialog.getByLabel("What's not working right?").fill("Paste drops the HTML");
    await dialog.getByLabel("What did you expect to happen?").fill("The table keeps its cells");
    await dialog.getByLabel("How can we reproduce this?").fill("1. Copy a table\n2. Paste it");

    // A refused request: a toast, and the dialog keeps its fields.
    standin.script({ method: "POST", path: "/api/bug-report", status: 500, json: { error: "down" } });
    await dialog.getByRole("button", { name: "Submit Report" }).click();
    await page.locator("[data-sonner-toast][data-type='error']", { hasText: "Failed to submit bug report" }).waitFor();
    expect(await dialog.evaluate((element: HTMLDialogElement) => element.open)).toBe(true);
    expect(await dialog.getByLabel("What's not working right?").inputValue()).toBe("Paste drops the HTML");

    await dialog.getByRole("button", { name: "Submit Report" }).click();
    await page.locator("[data-sonner-toast][data-type='success']", { hasText: "Bug report submitted successfully!" }).waitFor();
    expect(await dialog.evaluate((element: HTMLDialogElement) => element.open)).toBe(false);
    const sent = standin.log({ kind: "http", method: "POST", path: "/api/bug-report" }) as HttpLogEntry[];
    expect(sent).toHaveLength(2);
    expect(sent[1]!.body).toBe(
      JSON.stringify({
        title: "Paste drops the HTML",
        description: "The table keeps its cells\n\nSteps to reproduce:\n1. Copy a table\n2. Paste it",
      }),
    );
    expect(sent[1]!.headers.authorization).toBe(`Bearer ${DEFAULT_TOKEN}`);
    // Cleared for the next report.
    await openDialog();
    expect(await dialog.getByLabel("What's not working right?").inputValue()).toBe("");
    await page.context().close();
  });

  it("the title bar's screenshot button shows the capture in the overlay, which Escape ends", async () => {
    const page = await open("/", { entry: "local", skipped: true });
    await page.getByRole("heading", { name: "Clipboard history" }).waitFor();
    await page.getByRole("button", { name: "Screenshot" }).click();
    const overlay = page.getByRole("dialog", { name: "Screenshot" });
    await overlay.getByText("Drag to select an area").waitFor();
    await page.keyboard.press("Escape");
    await overlay.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Create new Item" }).waitFor();
    await page.context().close();
  });
});
