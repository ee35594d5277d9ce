// The sign-in road in the real program under Xvfb, with a real keyring and
// the test build pointed at the stand-in service: the sign-in page starts the
// native listener, the mailed link sends the browser through the service to
// the listener with the right state, the interface exchanges the code, the
// token lands in the keyring, a restart reads it back signed in, and signing
// out removes it.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandin, type HttpLogEntry, type Standin } from "../../tools/service-standin/index.js";
import { missingTools, ProgramHarness } from "./harness.mjs";

const missing = missingTools(undefined, ["gnome-keyring-daemon", "secret-tool", "dbus-send"]);
if (missing) console.log(`SKIPPED: ${missing}`);
// Only a test build reads the settings that point it at the stand-in service.
const releaseBuild = process.env.TESSARON_PROGRAM_TEST_HOOKS === "0";
if (releaseBuild) console.log("The sign-in road is not run: the program is not a test build");

const KEYRING_ITEM = { service: "app.tessaron.desktop", account: "session_token" };
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

describe.skipIf(missing !== null || releaseBuild)("sign-in in the real program", () => {
  const harness = new ProgramHarness();
  let standin: Standin;

  beforeAll(async () => {
    standin = await startStandin();
    await harness.startDesktop({
      keyring: true,
      env: { TESSARON_TEST_SETTINGS: JSON.stringify({ webApp: standin.url }) },
    });
    await harness.startProgram();
  });
  afterAll(async () => {
    await harness.stop();
    await standin?.close();
  });

  async function element(css: string): Promise<string> {
    const found = (await harness.command("POST", "/element", { using: "css selector", value: css })) as Record<string, string>;
    if (!found?.[ELEMENT]) throw new Error(`no element ${css}: ${JSON.stringify(found)}`);
    return found[ELEMENT]!;
  }

  const signedIn = () => harness.evaluate("tessaronInterface.account.getState().signedIn");

  it("signs in through the listener and the code exchange, keeping the token in the keyring", async () => {
    // Signed out with no entry choice: the gate shows the sign-in page, which prepares the listener.
    await harness.waitInPage(
      "location.pathname === '/sign-in' && document.getElementById('sign-in-email') !== null" +
        " && tessaronInterface.host.auth.magicLinkCallbackURL().indexOf('port=') >= 0",
      "the prepared sign-in page",
    );
    expect(harness.secretLookup(KEYRING_ITEM)).toBeNull();

    await harness.command("POST", `/element/${await element("#sign-in-email")}/value`, { text: "person@example.test" });
    await harness.command("POST", `/element/${await element("button[type='submit']")}/click`, {});
    await harness.waitInPage("document.body.textContent.indexOf('Check your email') >= 0", "the link sent");
    const [mail] = standin.mail();
    const callback = new URLSearchParams(mail!.callbackURL.slice(mail!.callbackURL.indexOf("?") + 1));
    expect([...callback.keys()]).toEqual(["port", "state", "code_challenge", "code_challenge_method"]);

    // The browser follows the link: the service sends it on to the listener with the code and the state.
    const landed = await fetch(mail!.link, { signal: AbortSignal.timeout(10_000) });
    expect(landed.url).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${callback.get("port")}/callback\\?`));
    expect(await landed.text()).toContain(`URL='${standin.url}/sign-in-success'`);

    await harness.waitInPage("tessaronInterface.account.getState().signedIn === true", "the signed-in session");
    const [exchange] = standin.log({ kind: "http", method: "POST", path: "/api/auth/native/token" }) as HttpLogEntry[];
    expect(exchange!.json).toMatchObject({ state: callback.get("state"), client_id: "tessaron-desktop" });
    expect(exchange!.headers.origin).toBe("tessaron://localhost");

    const token = (await harness.evaluate("tessaronInterface.tokenStore.get()")).ok as string;
    expect(token).toMatch(/^[A-Za-z0-9_-]{43}$/);
    await harness.waitInPage("tessaronInterface.account.getState().settled", "the lookup");
    for (let i = 0; i < 100 && harness.secretLookup(KEYRING_ITEM) !== token; i += 1) await new Promise((r) => setTimeout(r, 100));
    expect(harness.secretLookup(KEYRING_ITEM)).toBe(token);
    // Never in local storage; the gate noted the account; the page went on.
    expect((await harness.evaluate("localStorage.getItem('session_token')")).ok).toBeNull();
    expect((await harness.evaluate("localStorage.getItem('tessaron.entry')")).ok).toBe('"account"');
    // On to the history page, where the set-up gate sends a profile without a shortcut on to set-up.
    await harness.waitInPage("location.pathname === '/setup' && document.querySelector('main') !== null", "the set-up page");
  });

  it("a restart reads the token back from the keyring, signed in", async () => {
    const token = harness.secretLookup(KEYRING_ITEM);
    expect(token).not.toBeNull();
    await harness.stopProgram();
    standin.clearLog();
    await harness.startProgram();
    await harness.waitInPage(
      "window.tessaronInterface !== undefined && tessaronInterface.account.getState().signedIn === true",
      "the signed-in session after the restart",
    );
    const lookups = standin.log({ kind: "http", method: "GET", path: "/api/auth/get-session" }) as HttpLogEntry[];
    expect(lookups.at(-1)!.headers.authorization).toBe(`Bearer ${token}`);
    // Signed in, the sign-in gate lets the entry document be; only the set-up gate moves it on.
    await harness.waitInPage("location.pathname === '/setup' && document.querySelector('main') !== null", "the set-up page");
  });

  it("signing out removes the token from the keyring", async () => {
    expect(await harness.evaluate("tessaronInterface.account.signOut()")).toEqual({ ok: null });
    expect((await signedIn()).ok).toBe(false);
    for (let i = 0; i < 100 && harness.secretLookup(KEYRING_ITEM) !== null; i += 1) await new Promise((r) => setTimeout(r, 100));
    expect(harness.secretLookup(KEYRING_ITEM)).toBeNull();
    expect(standin.log({ kind: "http", method: "POST", path: "/api/auth/sign-out" })).toHaveLength(1);
  });
});
