// The desktop host's sign-in port: the PKCE values, the shared and counted
// preparation over the listener commands, the callback path, and the code
// exchange with the stand-in service through the service client, once per
// code and only while prepared.
import { createHash } from "node:crypto";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startStandin, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { recordingBridge, settle } from "../../test/recording-bridge";
import { createServiceClient, HttpRequestError, NetworkError } from "../service/client";
import { createDesktopAuth, pkcePair } from "./auth";

/** How long an answer may take on a loaded machine. */
const PATIENCE = { timeout: 5_000 };

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(() => standin.reset());

const STATE = "0123456789abcdef0123456789abcdef";

function setUp() {
  const recorder = recordingBridge();
  let port = 40_000;
  recorder.answer("start_oauth_server", () => ({ port: ++port, state: STATE }));
  const service = createServiceClient({ baseURL: standin.url, clientInfo: "desktop/1.0.0" });
  const auth = createDesktopAuth({ channel: recorder.channel, service });
  return { recorder, auth };
}

/** The challenge the port put into its callback path. */
function challengeIn(path: string): string {
  return new URLSearchParams(path.slice(path.indexOf("?") + 1)).get("code_challenge") ?? "";
}

const exchanges = () => standin.log({ kind: "http", path: "/api/auth/native/token" }) as HttpLogEntry[];

/** Waits for the stand-in to have answered `count` exchanges and the answers to arrive. */
async function exchanged(count: number) {
  await vi.waitFor(() => expect(exchanges()).toHaveLength(count), PATIENCE);
  await new Promise((resolve) => setTimeout(resolve, 30));
}

describe("PKCE values", () => {
  it("the RFC 7636 example: the verifier of its 32 octets and their S256 challenge", async () => {
    const octets = [
      116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91,
      88, 5, 88, 83, 132, 141, 121,
    ];
    const crypto = {
      getRandomValues: <T extends ArrayBufferView | null>(array: T) => {
        (array as unknown as Uint8Array).set(octets);
        return array;
      },
      subtle: globalThis.crypto.subtle,
    } as Crypto;
    expect(await pkcePair(crypto)).toEqual({
      verifier: "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
      challenge: "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
    });
  });

  it("fresh pairs: 43 Base64url characters each, the challenge the digest of the verifier", async () => {
    const pairs = await Promise.all([pkcePair(), pkcePair(), pkcePair()]);
    for (const { verifier, challenge } of pairs) {
      expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
      expect(challenge).toBe(createHash("sha256").update(verifier).digest("base64url"));
    }
    expect(new Set(pairs.map((p) => p.verifier)).size).toBe(3);
  });
});

describe("preparing and releasing", () => {
  it("callers share one listener; it stops when the last release comes, a second release of one caller counting nothing", async () => {
    const { recorder, auth } = setUp();
    expect(auth.magicLinkCallbackURL()).toBe("/app-auth");
    const [first, second] = await Promise.all([auth.prepare(), auth.prepare()]);
    expect(recorder.commands()).toEqual([["start_oauth_server", { redirectUrl: `${standin.url}/sign-in-success` }]]);
    const path = auth.magicLinkCallbackURL();
    expect(path).toMatch(/^\/app-auth\?port=40001&state=[0-9a-f]{32}&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256$/);

    first();
    first();
    await settle();
    expect(recorder.commands("stop_oauth_server")).toEqual([]);
    expect(auth.magicLinkCallbackURL()).toBe(path);
    second();
    await settle();
    expect(recorder.commands("stop_oauth_server")).toHaveLength(1);
    expect(auth.magicLinkCallbackURL()).toBe("/app-auth");
  });

  it("a failed start reaches the caller and is forgotten; the next prepare starts anew", async () => {
    const { recorder, auth } = setUp();
    recorder.fail("start_oauth_server", "Web URL must use http or https");
    await expect(auth.prepare()).rejects.toBe("Web URL must use http or https");
    expect(auth.magicLinkCallbackURL()).toBe("/app-auth");
    recorder.answer("start_oauth_server", () => ({ port: 5, state: STATE }));
    const release = await auth.prepare();
    expect(recorder.commands("start_oauth_server")).toHaveLength(2);
    release();
    await settle();
    // The failed caller's count is gone: the one release stops the listener.
    expect(recorder.commands("stop_oauth_server")).toHaveLength(1);
  });

  it("a new start waits for the stop of the listener before it", async () => {
    const { recorder, auth } = setUp();
    let stopped!: () => void;
    recorder.answer("stop_oauth_server", () => new Promise<null>((resolve) => (stopped = () => resolve(null))));
    (await auth.prepare())();
    const next = auth.prepare();
    await settle(20);
    expect(recorder.commands().map(([cmd]) => cmd)).toEqual(["start_oauth_server", "stop_oauth_server"]);
    stopped();
    await next;
    expect(recorder.commands().map(([cmd]) => cmd)).toEqual(["start_oauth_server", "stop_oauth_server", "start_oauth_server"]);
  });
});

describe("the code exchange", () => {
  async function prepared() {
    const { recorder, auth } = setUp();
    const release = await auth.prepare();
    const tokens: string[] = [];
    const stop = auth.onSessionToken((token) => tokens.push(token));
    await settle();
    const code = standin.issueCode({ challenge: challengeIn(auth.magicLinkCallbackURL()), state: STATE });
    return { recorder, auth, release, tokens, stop, code };
  }

  it("exchanges the code with the verifier once, however often the event comes, and hands the token to every listener", async () => {
    const { recorder, auth, tokens, code } = await prepared();
    const others: string[] = [];
    auth.onSessionToken((token) => others.push(token));
    await settle();
    recorder.emit("oauth_token", { code });
    recorder.emit("oauth_token", { code });
    await exchanged(1);
    expect(tokens).toHaveLength(1);
    expect(tokens[0]).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(others).toEqual(tokens);
    const [request] = exchanges();
    expect(request!.json).toMatchObject({ code, client_id: "tessaron-desktop", state: STATE, audience: `${standin.url}/api` });
    expect(request!.headers["content-type"]).toBe("application/json");
    // The service client's headers go along; cookies do not.
    expect(request!.headers["x-tessaron-client"]).toBe("desktop/1.0.0");
    expect(request!.headers.cookie).toBeUndefined();
    // The verifier is spent: the callback path no longer carries the challenge.
    expect(auth.magicLinkCallbackURL()).toBe("/app-auth");
  });

  it.each([
    ["carries a token key", (code: string) => ({ code, token: "t" })],
    ["has an empty code", () => ({ code: "" })],
    ["is not an object", () => "code"],
    ["has a code that is not text", () => ({ code: 7 })],
  ])("an event that %s is ignored", async (_name, payload) => {
    const { recorder, tokens, code } = await prepared();
    recorder.emit("oauth_token", payload(code));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(exchanges()).toHaveLength(0);
    expect(tokens).toEqual([]);
  });

  it("after the release an event is ignored and the listener has been stopped", async () => {
    const { recorder, release, tokens, code } = await prepared();
    release();
    recorder.emit("oauth_token", { code });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(exchanges()).toHaveLength(0);
    expect(tokens).toEqual([]);
    expect(recorder.commands("stop_oauth_server")).toHaveLength(1);
  });

  it.each([
    ["refused", { status: 400, json: { error: "invalid_grant" } }, "Authorization code exchange refused", HttpRequestError],
    ["a lower-case token type", { json: { access_token: "t", token_type: "bearer", expires_in: 60 } }, "Invalid authorization code exchange response", Error],
    ["no lifetime", { json: { access_token: "t", token_type: "Bearer", expires_in: 0 } }, "Invalid authorization code exchange response", Error],
    ["an empty token", { json: { access_token: "", token_type: "Bearer", expires_in: 60 } }, "Invalid authorization code exchange response", Error],
    ["not JSON", { body: "<html>" }, "Invalid authorization code exchange response", Error],
    ["no answer", { destroy: true }, "fetch failed", NetworkError],
  ])("an exchange answered %s is logged and gives no token; the same code is not tried again", async (_name, reply, text, kind) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { recorder, tokens, code } = await prepared();
    standin.script({ method: "POST", path: "/api/auth/native/token", ...reply });
    recorder.emit("oauth_token", { code });
    await exchanged(1);
    await vi.waitFor(() => expect(error).toHaveBeenCalled(), PATIENCE);
    expect(error.mock.calls[0]![0]).toBe("Failed to exchange authorization code");
    expect(String((error.mock.calls[0]![1] as Error).message)).toContain(text);
    expect(error.mock.calls[0]![1]).toBeInstanceOf(kind);
    recorder.emit("oauth_token", { code });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(exchanges()).toHaveLength(1);
    expect(tokens).toEqual([]);
  });

  it("a failed subscription is logged", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { recorder, auth } = setUp();
    recorder.fail("plugin:event|listen", "no events");
    auth.onSessionToken(() => undefined);
    await settle();
    expect(error).toHaveBeenCalledWith("Failed to listen for magic-link callbacks", "no events");
  });
});
