// The stand-in service's sign-in road itself, as the interface's tests lean
// on it: the e-mail link through the callback path to the loopback redirect
// with a code, the single-use exchange checked against the PKCE challenge,
// and scripted failures over the control route.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { challengeOf, DEFAULT_USER, startStandin, type Standin } from "../../../tools/service-standin/index.js";

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(() => standin.reset());

const VERIFIER = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const STATE = "0123456789abcdef0123456789abcdef";

const exchange = (body: Record<string, unknown>) =>
  fetch(`${standin.api}/auth/native/token`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });

const goodExchange = (code: string) => ({
  code,
  client_id: "tessaron-desktop",
  state: STATE,
  code_verifier: VERIFIER,
  audience: `${standin.url}/api`,
});

describe("the sign-in road", () => {
  it("the mailed link leads through the callback path to the listener with a code that buys a session", async () => {
    const callbackURL = `/app-auth?${new URLSearchParams({
      port: "45678",
      state: STATE,
      code_challenge: challengeOf(VERIFIER),
      code_challenge_method: "S256",
    })}`;
    const sent = await fetch(`${standin.api}/auth/sign-in/magic-link`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email: "person@example.test", callbackURL }),
    });
    expect(sent.status).toBe(200);
    const mail = await (await fetch(`${standin.url}/__control/mail`)).json();
    expect(mail).toEqual([{ email: "person@example.test", callbackURL, link: expect.stringMatching(/\/api\/auth\/magic-link\/verify\?token=/) }]);

    const verified = await fetch(mail[0].link, { redirect: "manual" });
    expect(verified.status).toBe(302);
    expect(verified.headers.get("location")).toBe(`${standin.url}${callbackURL}`);
    // A link works once.
    expect((await fetch(mail[0].link, { redirect: "manual" })).status).toBe(400);

    const page = await fetch(verified.headers.get("location")!, { redirect: "manual" });
    expect(page.status).toBe(302);
    const loopback = new URL(page.headers.get("location")!);
    expect(`${loopback.origin}${loopback.pathname}`).toBe("http://127.0.0.1:45678/callback");
    expect(loopback.searchParams.get("state")).toBe(STATE);
    const code = loopback.searchParams.get("code")!;

    const answer = await exchange(goodExchange(code));
    expect(answer.status).toBe(200);
    const token = await answer.json();
    expect(token).toMatchObject({ token_type: "Bearer", expires_in: 3600, access_token: expect.any(String) });
    const session = await fetch(`${standin.api}/auth/get-session`, { headers: { authorization: `Bearer ${token.access_token}` } });
    expect((await session.json()).user).toEqual(DEFAULT_USER);
    // The code is spent.
    expect((await exchange(goodExchange(code))).status).toBe(400);
  });

  it.each([
    ["a verifier that does not match", { code_verifier: `${VERIFIER.slice(1)}x` }, "invalid_grant"],
    ["another state", { state: "f".repeat(32) }, "invalid_grant"],
    ["another client", { client_id: "web" }, "invalid_client"],
    ["another audience", { audience: "https://elsewhere.test/api" }, "invalid_target"],
    ["a code never issued", { code: "never-issued" }, "invalid_grant"],
  ])("an exchange with %s is refused, and the code is spent by it", async (_name, change: Record<string, string>, error) => {
    const code = standin.issueCode({ challenge: challengeOf(VERIFIER), state: STATE });
    const refused = await exchange({ ...goodExchange(code), ...change });
    expect(refused.status).toBe(400);
    expect(await refused.json()).toEqual({ error });
    expect((await exchange(goodExchange(code))).status).toBe(change.code ? 200 : 400);
  });

  it.each([
    ["no port", { state: STATE, code_challenge: "c", code_challenge_method: "S256" }],
    ["no challenge", { port: "1", state: STATE, code_challenge_method: "S256" }],
    ["the plain method", { port: "1", state: STATE, code_challenge: "c", code_challenge_method: "plain" }],
  ])("the callback page with %s issues no code", async (_name, query) => {
    const answer = await fetch(`${standin.url}/app-auth?${new URLSearchParams(query)}`, { redirect: "manual" });
    expect(answer.status).toBe(400);
  });

  it("a failure scripted over the control route answers the next exchange, then the road works again", async () => {
    await fetch(`${standin.url}/__control/answers`, {
      method: "POST",
      body: JSON.stringify({ method: "POST", path: "/api/auth/native/token", status: 503, json: { error: "unavailable" } }),
    });
    const code = standin.issueCode({ challenge: challengeOf(VERIFIER), state: STATE });
    expect((await exchange(goodExchange(code))).status).toBe(503);
    expect((await exchange(goodExchange(code))).status).toBe(200);
  });
});
