// The account operations against the stand-in service, on the fake host's
// sign-in port: the session lookup (none without a token), signing in with a
// token, sign-out and account deletion in their order with their failures,
// the e-mail link, company sign-in, and the AI consent that follows the user.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  DEFAULT_TOKEN,
  DEFAULT_USER,
  startStandin,
  type HttpLogEntry,
  type ScriptedAnswer,
  type Standin,
} from "../../../tools/service-standin/index.js";
import { createFakeHost } from "../testing/fake-host";
import { createServiceClient } from "../service/client";
import { createAccount, NO_TOKEN_STORE, type LocalReset } from "./account";
import { createAiConsent } from "./ai-consent";
import { memoryTokenStore, type TokenStore } from "./credential-storage";

/** How long an answer may take on a loaded machine. */
const PATIENCE = { timeout: 5_000 };

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(() => standin.reset());

const requests = () =>
  (standin.log({ kind: "http" }) as HttpLogEntry[]).filter((e) => e.method !== "OPTIONS").map((e) => `${e.method} ${e.path}`);

function setUp(options: { token?: string | null; tokenStore?: TokenStore | null } = {}) {
  const fake = createFakeHost();
  const tokenStore = options.tokenStore === undefined ? memoryTokenStore() : options.tokenStore;
  if (options.token && tokenStore) tokenStore.set(options.token);
  const service = createServiceClient({ baseURL: standin.url, getToken: () => tokenStore?.get() ?? null });
  const order: string[] = [];
  const resetLocalData: LocalReset = async (reset) => {
    order.push(`reset ${JSON.stringify(reset)} token=${tokenStore?.get() ?? null}`);
  };
  const shown: string[] = [];
  const account = createAccount({
    service,
    tokenStore,
    auth: fake.host.auth!,
    resetLocalData,
    openUrl: fake.host.urls!.openUrl,
    showError: (text) => shown.push(text),
  });
  return { fake, tokenStore, service, account, order, shown };
}

describe("session lookups", () => {
  it.each([
    { name: "no token", token: null, signedIn: false, sent: [] as string[] },
    { name: "a token the service knows", token: DEFAULT_TOKEN, signedIn: true, sent: ["GET /api/auth/get-session"] },
    { name: "a token it does not know", token: "stale", signedIn: false, sent: ["GET /api/auth/get-session"] },
  ])("with $name: signed in $signedIn", async ({ token, signedIn, sent }) => {
    const { account } = setUp({ token });
    expect(account.getState().settled).toBe(false);
    await account.refresh();
    expect(account.getState()).toMatchObject({ signedIn, settled: true, isLoading: false });
    expect(account.getState().user).toEqual(signedIn ? DEFAULT_USER : null);
    expect(requests()).toEqual(sent);
    if (token) {
      const [lookup] = standin.log({ kind: "http", path: "/api/auth/get-session" }) as HttpLogEntry[];
      expect(lookup!.headers.authorization).toBe(`Bearer ${token}`);
    }
  });

  it("only the latest lookup's answer counts", async () => {
    const { account, tokenStore } = setUp({ token: DEFAULT_TOKEN });
    standin.script({ path: "/api/auth/get-session", json: null, delayMs: 150 });
    const slow = account.refresh();
    await new Promise((resolve) => setTimeout(resolve, 20));
    tokenStore!.set(DEFAULT_TOKEN);
    await account.refresh();
    await slow;
    expect(account.getState().signedIn).toBe(true);
  });

  it("signing in stores the token and looks the session up; a host without a token store refuses", async () => {
    const { account, tokenStore } = setUp();
    await account.signUserIn(DEFAULT_TOKEN);
    expect(tokenStore!.get()).toBe(DEFAULT_TOKEN);
    expect(account.getState().userId).toBe(DEFAULT_USER.id);
    const cookieHost = setUp({ tokenStore: null });
    await expect(cookieHost.account.signUserIn(DEFAULT_TOKEN)).rejects.toThrow(NO_TOKEN_STORE);
  });

  it("a session token from the host's exchange signs the user in", async () => {
    const { account, fake } = setUp();
    const stop = account.listenForSessionTokens();
    fake.emitSessionToken(DEFAULT_TOKEN);
    await vi.waitFor(() => expect(account.getState().signedIn).toBe(true), PATIENCE);
    stop();
  });
});

describe("signing out", () => {
  it("clears the token, sends the sign-out with the remembered token, resets keeping recovery, then looks up without a request", async () => {
    const token = standin.issueToken("session-to-end");
    const { account, order } = setUp({ token });
    await account.refresh();
    standin.clearLog();
    await account.signOut();
    const [signOut] = standin.log({ kind: "http", path: "/api/auth/sign-out" }) as HttpLogEntry[];
    expect(signOut!.headers.authorization).toBe(`Bearer ${token}`);
    expect(signOut!.headers.cookie).toBeUndefined();
    expect(order).toEqual(['reset {"preserveRecovery":true} token=null']);
    expect(requests()).toEqual(["POST /api/auth/sign-out"]);
    expect(account.getState()).toMatchObject({ signedIn: false, user: null, settled: true });
  });

  it.each<[string, Partial<ScriptedAnswer>]>([
    ["an error status", { status: 500, json: { error: "down" } }],
    ["no answer", { destroy: true }],
  ])("a sign-out request with %s is logged and the local sign-out completes", async (_name, reply) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { account, order } = setUp({ token: DEFAULT_TOKEN });
    await account.refresh();
    standin.script({ method: "POST", path: "/api/auth/sign-out", ...reply });
    await account.signOut();
    expect(error.mock.calls[0]![0]).toBe("Error signing out:");
    expect(order).toHaveLength(1);
    expect(account.getState().signedIn).toBe(false);
  });

  it("signed out already: no request, the reset still runs, with the caller's reset when given", async () => {
    const { account, order } = setUp();
    const own = vi.fn(async () => undefined);
    await account.signOut(own);
    expect(own).toHaveBeenCalledWith({ preserveRecovery: true });
    expect(order).toEqual([]);
    expect(requests()).toEqual([]);
  });
});

describe("deleting the account", () => {
  it("clears the user's data on the service, then the token, then resets without recovery, then looks up", async () => {
    const { account, order } = setUp({ token: DEFAULT_TOKEN });
    await account.refresh();
    standin.clearLog();
    await account.deleteAccount();
    expect(requests()).toEqual(["POST /api/clear-user-data"]);
    const [clear] = standin.log({ kind: "http", path: "/api/clear-user-data" }) as HttpLogEntry[];
    expect(clear!.json).toEqual({});
    expect(clear!.headers.authorization).toBe(`Bearer ${DEFAULT_TOKEN}`);
    expect(order).toEqual(['reset {"preserveRecovery":false} token=null']);
    expect(account.getState()).toMatchObject({ signedIn: false, credentialError: false });
  });

  it("signed out: nothing is sent", async () => {
    const { account, order } = setUp();
    await account.deleteAccount();
    expect(requests()).toEqual([]);
    expect(order).toEqual([]);
  });

  it.each<[string, Partial<ScriptedAnswer>, boolean]>([
    ["a refused session (401)", { status: 401, json: { error: "Unauthorized" } }, true],
    ["a failing service (500)", { status: 500, json: { error: "down" } }, false],
    ["no answer", { destroy: true }, false],
  ])("%s: logged, answered to the caller, the session-expired dialog only for the refused session", async (_name, reply, expired) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { account, order, tokenStore, shown } = setUp({ token: DEFAULT_TOKEN });
    await account.refresh();
    standin.script({ method: "POST", path: "/api/clear-user-data", ...reply });
    await expect(account.deleteAccount()).rejects.toBeDefined();
    expect(error.mock.calls[0]![0]).toBe("Error deleting account:");
    expect(account.getState().credentialError).toBe(expired);
    expect(shown).toEqual(expired ? [] : ["Your account could not be deleted. Check your connection and try again."]);
    // Nothing local is touched: the user is still signed in.
    expect(order).toEqual([]);
    expect(tokenStore!.get()).toBe(DEFAULT_TOKEN);
    account.clearCredentialError();
    expect(account.getState().credentialError).toBe(false);
  });
});

describe("the e-mail link", () => {
  it("is requested with the e-mail and the prepared callback path, whatever the destination", async () => {
    const { account, fake } = setUp();
    const release = await account.prepareSignIn();
    await account.signInWithMagicLink("person@example.test", "/settings");
    expect(standin.mail()).toEqual([
      expect.objectContaining({ email: "person@example.test", callbackURL: fake.host.auth!.magicLinkCallbackURL() }),
    ]);
    expect(standin.mail()[0]!.callbackURL).toMatch(/^\/app-auth\?port=/);
    release();
  });

  it.each<[string, Partial<ScriptedAnswer>, string]>([
    ["the service's message", { status: 400, json: { message: "Too many requests for this address" } }, "Too many requests for this address"],
    ["none", { status: 500, body: "" }, "Failed to send magic link"],
  ])("a refusal with %s fails with it", async (_name, reply, text) => {
    const { account } = setUp();
    standin.script({ method: "POST", path: "/api/auth/sign-in/magic-link", ...reply });
    await expect(account.signInWithMagicLink("person@example.test")).rejects.toThrow(text);
  });
});

describe("company sign-in", () => {
  it.each([
    [{ kind: "available", providerId: "acme", label: "Acme", required: true }, { kind: "available", providerId: "acme", label: "Acme", required: true }],
    [{ kind: "available", providerId: "acme", label: "Acme" }, { kind: "available", providerId: "acme", label: "Acme", required: false }],
    [{ kind: "required_unavailable" }, { kind: "required_unavailable" }],
    [{ kind: "available" }, { kind: "none" }],
    [{ kind: "something_else" }, { kind: "none" }],
  ])("a resolution %j reads as %j", async (answer, expected) => {
    const { account } = setUp();
    standin.script({ method: "POST", path: "/api/sso/resolve", json: answer });
    expect(await account.resolveCompanySignIn("person@acme.test")).toEqual(expected);
    const [request] = standin.log({ kind: "http", path: "/api/sso/resolve" }) as HttpLogEntry[];
    expect(request!.json).toEqual({ email: "person@acme.test" });
  });

  it("starts in the browser with the provider and the current callback path", async () => {
    const { account, fake } = setUp();
    await account.startCompanySignIn("acme");
    const release = await account.prepareSignIn();
    await account.startCompanySignIn("acme");
    release();
    const [[plain], [prepared]] = fake.callsTo("urls.openUrl") as [[string], [string]];
    expect(plain).toBe(`${standin.url}/api/sso/start?providerId=acme&callback=%2Fapp-auth`);
    const query = new URL(prepared).searchParams;
    expect([...query.keys()]).toEqual(["providerId", "callback"]);
    expect(query.get("callback")).toMatch(/^\/app-auth\?port=1&state=fake/);
  });
});

describe("the AI consent", () => {
  it("reads nothing signed out, reads once signed in, grants with the answer's version, revokes, and forgets on sign-out", async () => {
    const { account, service } = setUp({ token: DEFAULT_TOKEN });
    const consent = createAiConsent(service, account);
    expect(consent.getState()).toMatchObject({ status: null, granted: false });
    expect(requests()).toEqual([]);

    await account.refresh();
    await vi.waitFor(() => expect(consent.getState()).toMatchObject({ status: "required", isLoading: false }), PATIENCE);
    standin.script({ method: "GET", path: "/api/ai-consent", json: { status: "required", version: "7" } });
    expect(await consent.refresh()).toBe(false);

    await consent.grant();
    const [grant] = standin.log({ kind: "http", method: "POST", path: "/api/ai-consent" }) as HttpLogEntry[];
    expect(grant!.json).toEqual({ version: "7" });
    expect(consent.getState()).toMatchObject({ status: "granted", granted: true, isGranting: false });

    await consent.revoke();
    expect(consent.getState()).toMatchObject({ status: "revoked", granted: false, isRevoking: false });
    expect(requests().filter((r) => r.includes("ai-consent"))).toEqual([
      "GET /api/ai-consent",
      "GET /api/ai-consent",
      "POST /api/ai-consent",
      "DELETE /api/ai-consent",
    ]);

    await account.signOut();
    expect(consent.getState().status).toBeNull();
    expect(await consent.refresh()).toBe(false);
    expect(requests().filter((r) => r.includes("ai-consent"))).toHaveLength(4);
    consent.dispose();
  });

  it("grants nothing before an answer is known", async () => {
    const { account, service } = setUp();
    const consent = createAiConsent(service, account);
    await consent.grant();
    expect(requests()).toEqual([]);
  });
});
