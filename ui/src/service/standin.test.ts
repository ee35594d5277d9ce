// The stand-in service itself, as later tests will lean on it: the change
// feed's ticket and socket, asset files read back only with a session,
// scripted answers over the control route
// (streams, closes), CORS only for the page origins it answers, and the
// enterprise's rights: what each role is refused.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_TOKEN, DEFAULT_USER, startStandin, type EnterpriseSeed, type SocketLogEntry, type Standin } from "../../../tools/service-standin/index.js";

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin({ origins: ["http://127.0.0.1:4173"] });
});
afterAll(() => standin.close());
beforeEach(() => standin.reset());

/** Opens the feed's socket with a ticket and collects the frames it receives. */
async function openFeed(ticket?: string) {
  const answer = await (await fetch(`${standin.api}/items/events/ticket`, { method: "POST" })).json();
  expect(answer.url).toMatch(/^ws:\/\/127\.0\.0\.1:\d+\/api\/items\/events$/);
  expect(answer.ticket).toMatch(/^[A-Za-z0-9_-]{43}$/);
  const socket = new WebSocket(answer.url);
  const frames: unknown[] = [];
  const closed = new Promise<{ code: number; reason: string }>((resolve) =>
    socket.addEventListener("close", (event) => resolve({ code: event.code, reason: event.reason })),
  );
  socket.addEventListener("message", (event) => frames.push(JSON.parse(String(event.data))));
  await new Promise((resolve) => socket.addEventListener("open", resolve));
  socket.send(JSON.stringify({ action: "authenticate", ticket: ticket ?? answer.ticket }));
  const waitFor = async (count: number) => {
    for (let i = 0; i < 100 && frames.length < count; i += 1) await new Promise((r) => setTimeout(r, 10));
    return frames;
  };
  return { socket, frames, closed, waitFor };
}

describe("the change feed", () => {
  it("a ticket opens a socket that answers ready, pong and the frames a test sends, then closes as told", async () => {
    const feed = await openFeed();
    const [ready] = await feed.waitFor(1);
    expect(ready).toMatchObject({ type: "ready", connectionId: expect.any(String) });
    feed.socket.send(JSON.stringify({ action: "ping" }));
    await feed.waitFor(2);
    standin.socket({ send: { type: "change", change: { kind: "reset" } } });
    expect(await feed.waitFor(3)).toEqual([ready, { type: "pong" }, { type: "change", change: { kind: "reset" } }]);
    standin.socket({ close: { code: 4000, reason: "scripted" } });
    expect(await feed.closed).toEqual({ code: 4000, reason: "scripted" });
    const frames = standin.log({ kind: "socket", event: "frame" }) as SocketLogEntry[];
    expect(frames.map((e) => JSON.parse(String(e.data)).action)).toEqual([
      "authenticate",
      "ping",
    ]);
  });

  it.each([
    ["a ticket it never issued", "x".repeat(43), undefined],
    ["a scripted refusal", undefined, "denied" as const],
  ])("%s is denied", async (_name, ticket, authenticate) => {
    if (authenticate) standin.socket({ authenticate });
    const feed = await openFeed(ticket);
    expect(await feed.waitFor(1)).toEqual([{ type: "denied" }]);
    feed.socket.close();
  });

  it("a reset ends the sockets opened before it, whose closes stay out of the next test's log", async () => {
    const feed = await openFeed();
    await feed.waitFor(1);
    standin.reset();
    expect((await feed.closed).code).toBe(1006);
    expect(standin.log({ kind: "socket" })).toEqual([]);
    // A socket of the new log is logged as before.
    const next = await openFeed();
    await next.waitFor(1);
    next.socket.close();
    await next.closed;
    await expect.poll(() => (standin.log({ kind: "socket" }) as SocketLogEntry[]).map((entry) => entry.event)).toEqual(["open", "frame", "close"]);
  });
});

describe("asset files", () => {
  it("an uploaded file is read back by a signed-in device only", async () => {
    const content = `${standin.api}/items/assets/content?itemId=item-1&assetId=shot`;
    await fetch(`${standin.url}/storage/item-1/shot`, { method: "PUT", body: new Uint8Array([137, 80]), headers: { "content-type": "image/png" } });
    const signedIn = await fetch(content, { headers: { authorization: `Bearer ${DEFAULT_TOKEN}` } });
    expect([signedIn.status, signedIn.headers.get("content-type"), [...new Uint8Array(await signedIn.arrayBuffer())]]).toEqual([200, "image/png", [137, 80]]);
    for (const headers of [{}, { authorization: "Bearer expired" }] as Array<Record<string, string>>) expect((await fetch(content, { headers })).status).toBe(401);
    const missing = await fetch(content.replace("shot", "other"), { headers: { authorization: `Bearer ${DEFAULT_TOKEN}` } });
    expect(missing.status).toBe(404);
  });
});

describe("scripted answers", () => {
  it("are given over the control route for the next requests, then the defaults return", async () => {
    await fetch(`${standin.url}/__control/answers`, {
      method: "POST",
      body: JSON.stringify({ method: "GET", path: "/api/check-updates", times: 2, status: 200, json: { update: { required: true } } }),
    });
    const answers = [];
    for (let i = 0; i < 3; i += 1) answers.push(await (await fetch(`${standin.api}/check-updates`)).json());
    expect(answers).toEqual([{ update: { required: true } }, { update: { required: true } }, {}]);
    const log = await (await fetch(`${standin.url}/__control/log`)).json();
    const requests = log.filter((e: { kind: string }) => e.kind === "http");
    expect(requests.map((e: { path: string }) => e.path)).toEqual(Array(3).fill("/api/check-updates"));
  });

  it("the chat answers an event stream ending in [DONE], and a scripted stream arrives chunk by chunk", async () => {
    const session = { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" };
    await fetch(`${standin.api}/ai-consent`, { method: "POST", headers: session, body: JSON.stringify({ version: "1" }) });
    const conversation = { id: "c", messages: [{ id: "m", role: "user", parts: [{ type: "text", text: "Hi" }] }] };
    const chat = await fetch(`${standin.api}/chat`, { method: "POST", headers: session, body: JSON.stringify(conversation) });
    expect(chat.headers.get("content-type")).toBe("text/event-stream");
    const events = (await chat.text()).split("\n\n").filter(Boolean);
    expect(events.at(-1)).toBe("data: [DONE]");
    expect(events.map((e) => (e === "data: [DONE]" ? e : JSON.parse(e.slice(6)).type))).toEqual([
      "start",
      "text-start",
      "text-delta",
      "text-end",
      "finish",
      "data: [DONE]",
    ]);

    standin.script({ method: "POST", path: "/api/chat", stream: { chunks: ["data: a\n\n", "data: b\n\n"], delayMs: 30 } });
    const reader = (await fetch(`${standin.api}/chat`, { method: "POST" })).body!.getReader();
    const first = new TextDecoder().decode((await reader.read()).value);
    expect(first).toBe("data: a\n\n");
  });
});

describe("CORS", () => {
  it.each([
    ["an answered page origin", "http://127.0.0.1:4173", "http://127.0.0.1:4173"],
    ["another origin", "http://localhost:4173", null],
  ])("a preflight from %s gets the exact origin with credentials, or nothing", async (_name, origin, allowed) => {
    const answer = await fetch(`${standin.api}/collections`, {
      method: "OPTIONS",
      headers: { origin, "access-control-request-method": "POST", "access-control-request-headers": "authorization,x-tessaron-client" },
    });
    expect(answer.headers.get("access-control-allow-origin")).toBe(allowed);
    expect(answer.headers.get("access-control-allow-credentials")).toBe(allowed ? "true" : null);
    expect(answer.headers.get("access-control-allow-headers")).toBe(allowed ? "authorization,x-tessaron-client" : null);
  });
});

describe("the sync store", () => {
  const rev = (ms: number, device = "device-a") => `${String(ms).padStart(13, "0")}-000000-${device}`;
  const item = (id: string, ms: number, device?: string) => ({ id, rev: rev(ms, device), text: id });

  async function sync(method: "push" | "pull", token: string | null, options: { json?: unknown; query?: string } = {}) {
    const headers: Record<string, string> = { "content-type": "application/json" };
    if (token !== null) headers.authorization = `Bearer ${token}`;
    const response = await fetch(`${standin.api}/sync/${method}${options.query ?? ""}`, {
      method: method === "push" ? "POST" : "GET",
      headers,
      ...(options.json !== undefined ? { body: JSON.stringify(options.json) } : {}),
    });
    return { status: response.status, body: await response.json() };
  }
  const push = (items: unknown[], collections: unknown[] = [], token: string | null = DEFAULT_TOKEN) =>
    sync("push", token, { json: { items, collections } });
  const pull = (since: string, limit = 500, token: string | null = DEFAULT_TOKEN) =>
    sync("pull", token, { query: `?since=${since}&limit=${limit}` });

  it("keeps newer revisions only, answering older and equal ones as stale, and pulls by cursor in pages", async () => {
    expect((await push([item("a", 1), item("b", 1)], [{ id: "c1", rev: rev(1) }])).body).toEqual({ applied: 2, stale: [], rejected: [] });
    expect((await push([item("a", 1), item("b", 2, "device-b"), item("c", 3)])).body).toEqual({ applied: 2, stale: ["a"], rejected: [] });

    const first = await pull("0", 2);
    expect(first.body).toMatchObject({ collections: [{ id: "c1" }], items: [{ id: "a" }], hasMore: true, next: "2" });
    const rest = await pull(first.body.next, 2);
    expect(rest.body).toMatchObject({ items: [{ id: "b", rev: rev(2, "device-b") }, { id: "c" }], hasMore: false, next: "5" });
    // Nothing new: the cursor stays where it is.
    expect((await pull("5")).body).toEqual({ items: [], collections: [], removedCollections: [], next: "5", hasMore: false });
    expect(standin.syncRecords().items.map((i) => i.id)).toEqual(["a", "b", "c"]);
  });

  it("answers the scripted rejections, the push limit's 413 and the enterprise policy", async () => {
    standin.sync({ reject: { b: "too_large" }, pushLimit: 2, enterprisePolicy: { aiAllowed: false } });
    expect((await push([item("a", 1), item("b", 1), item("c", 1)])).status).toBe(413);
    expect((await push([item("a", 1), item("b", 1)])).body).toEqual({ applied: 1, stale: [], rejected: [{ id: "b", reason: "too_large" }] });
    expect((await pull("0")).body).toMatchObject({ items: [{ id: "a" }], enterprisePolicy: { aiAllowed: false } });
    await fetch(`${standin.url}/__control/sync`, { method: "POST", body: JSON.stringify({ reject: { b: null }, pushLimit: null }) });
    expect((await push([item("a", 2), item("b", 1), item("c", 1)])).body).toMatchObject({ applied: 3, rejected: [] });
  });

  it("keeps one store per account and refuses requests without a session or with bad input", async () => {
    const other = standin.issueToken("other-token", { id: "user-other", email: "other@example.test" });
    await push([item("mine", 1)]);
    await push([item("theirs", 1)], [], other);
    expect((await pull("0", 500, other)).body.items.map((i: { id: string }) => i.id)).toEqual(["theirs"]);
    const held = await (await fetch(`${standin.url}/__control/sync?userId=user-other`)).json();
    expect(held).toMatchObject({ cursor: "1", items: [{ id: "theirs" }] });

    expect(await push([item("x", 1)], [], null)).toEqual({ status: 401, body: { error: "Unauthorized" } });
    expect((await pull("0", 500, "unknown-token")).status).toBe(401);
    expect((await sync("push", DEFAULT_TOKEN, { json: { items: [] } })).status).toBe(400);
    expect((await pull("later")).body).toEqual({ error: "Invalid cursor" });
    expect((await pull("0", 501)).body).toEqual({ error: "Invalid limit" });
  });
});

describe("the enterprise's rights", () => {
  const seed = (role: "owner" | "admin" | "member", groupRole: "admin" | "member" | null = null): EnterpriseSeed => ({
    enterprise: {
      name: "Acme",
      members: [
        { userId: DEFAULT_USER.id, email: DEFAULT_USER.email, role },
        { userId: "olive", email: "olive@acme.test", role: "owner" },
        { userId: "mia", email: "mia@acme.test", role: "member" },
      ],
      groups: [{ id: "design", name: "Design", members: groupRole ? [{ userId: DEFAULT_USER.id, role: groupRole }] : [] }],
      sso: { connections: [{ id: "main", status: "active", protocol: "oidc", configurationPresent: true, domains: ["acme.test"] }] },
    },
  });
  const send = (method: string, path: string, json?: unknown) =>
    fetch(`${standin.api}/${path}`, {
      method,
      headers: { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" },
      ...(json === undefined ? {} : { body: JSON.stringify(json) }),
    }).then((answer) => answer.status);

  it.each<[string, EnterpriseSeed, string, string, unknown, number]>([
    ["an admin promotes a member to owner", seed("admin"), "PATCH", "enterprise/members/mia", { role: "owner" }, 403],
    ["an admin removes an owner", seed("admin"), "DELETE", "enterprise/members/olive", undefined, 403],
    ["an admin invites an external address", seed("admin"), "POST", "enterprise/invitations", { email: "x@y.test", role: "member", external: true, groupId: null }, 403],
    ["an admin sets the policy", seed("admin"), "PATCH", "enterprise/policy", { aiEnabled: true }, 403],
    ["an owner changes their own role", seed("owner"), "PATCH", `enterprise/members/${DEFAULT_USER.id}`, { role: "member" }, 403],
    ["a member creates a group", seed("member"), "POST", "enterprise/groups", { name: "Ops" }, 403],
    ["a group's plain member adds to it", seed("member", "member"), "PATCH", "enterprise/groups/design/members/mia", { role: "member" }, 403],
    ["a group's admin adds to it", seed("member", "admin"), "PATCH", "enterprise/groups/design/members/mia", { role: "member" }, 204],
    ["a group's admin deletes it", seed("member", "admin"), "DELETE", "enterprise/groups/design", undefined, 403],
    ["an admin requires company sign-in", seed("admin"), "PATCH", "enterprise/sso/enforcement", { enforced: true }, 403],
    ["an owner rotates a 7-character secret", seed("owner"), "PATCH", "enterprise/sso/connections/main/secret", { clientSecret: "1234567" }, 400],
    ["an owner deletes an active connection", seed("owner"), "DELETE", "enterprise/sso/connections/main", undefined, 409],
    ["an account outside the enterprise reads it", { enterprise: null }, "GET", "enterprise", undefined, 404],
  ])("%s: %s %s answers %i", async (_case, enterprise, method, path, json, status) => {
    standin.seedEnterprise(enterprise);
    expect(await send(method, path, json)).toBe(status);
  });

  it("a configured secret is never answered back", async () => {
    standin.seedEnterprise(seed("owner"));
    const reserve = await fetch(`${standin.api}/enterprise/sso`, {
      method: "POST",
      headers: { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" },
      body: JSON.stringify({ label: "Entra", protocol: "oidc", domains: ["acme.test"] }),
    }).then((answer) => answer.json());
    expect(await send("PUT", `enterprise/sso/connections/${reserve.id}/configuration`, { issuer: "https://i.test", clientId: "c", clientSecret: "hunter22" })).toBe(204);
    const view = await fetch(`${standin.api}/enterprise/sso`, { headers: { authorization: `Bearer ${DEFAULT_TOKEN}` } }).then((answer) => answer.text());
    expect(view).toContain('"configurationPresent":true');
    expect(view).not.toContain("hunter22");
  });
});

describe("AI actions", () => {
  const post = (path: string, body: unknown, token: string | null = DEFAULT_TOKEN, headers: Record<string, string> = {}) =>
    fetch(`${standin.api}/${path}`, {
      method: "POST",
      headers: {
        ...(token !== null ? { authorization: `Bearer ${token}` } : {}),
        ...(body instanceof Uint8Array ? {} : { "content-type": "application/json" }),
        ...headers,
      },
      body: body instanceof Uint8Array ? (body as BodyInit) : JSON.stringify(body),
    }).then(async (r) => ({ status: r.status, body: await r.json() }));
  const grant = () => fetch(`${standin.api}/ai-consent`, { method: "POST", headers: { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" }, body: JSON.stringify({ version: "1" }) });
  const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

  it("refuses without a session (401) and without consent (403), then answers once consent is granted", async () => {
    expect(await post("rephrase", { itemId: "a" }, null)).toEqual({ status: 401, body: { error: "Unauthorized" } });
    expect(await post("rephrase", { itemId: "a" })).toEqual({ status: 403, body: { error: "AI consent required" } });
    expect((await post("screenshot/ocr", png, DEFAULT_TOKEN, { "content-type": "image/png" })).status).toBe(403);
    await grant();
    expect((await post("rephrase", { itemId: "a" })).status).toBe(200);
    await fetch(`${standin.api}/ai-consent`, { method: "DELETE", headers: { authorization: `Bearer ${DEFAULT_TOKEN}` } });
    expect((await post("items/enrich", { itemId: "a" })).status).toBe(403);
  });

  it("answers derived items made from the synced source, with ids that repeat after a reset", async () => {
    await grant();
    await fetch(`${standin.api}/sync/push`, {
      method: "POST",
      headers: { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" },
      body: JSON.stringify({ items: [{ id: "src", rev: "0000000000001-000000-dev", text: "hello" }], collections: [] }),
    });
    const cases: Array<[string, unknown, Record<string, unknown>]> = [
      ["rephrase", { itemId: "src" }, { text: "Rephrased: hello", derivationKind: "rephrased", sourceItemId: "src" }],
      ["translate", { itemId: "src", lang: "\u{1F1E9}\u{1F1EA} de" }, { text: "[de] hello", derivationKind: "translated_text", targetLanguage: "de", sourceLanguage: "en" }],
      ["ocr", { itemId: "img" }, { text: "Text read from image img", derivationKind: "ocr_extracted", sourceItemId: "img" }],
      ["describe-image", { itemId: "img" }, { text: "Description of image img", derivationKind: "image_description" }],
    ];
    const ids: string[] = [];
    for (const [path, body, expected] of cases) {
      const answer = await post(path, body);
      expect(answer.body.item, path).toMatchObject({ source: "manual", contentType: "text", image: null, ...expected });
      expect(answer.body.item.id).toMatch(/^[A-Za-z0-9_-]{21}$/);
      ids.push(answer.body.item.id);
    }
    expect(new Set(ids).size).toBe(4);
    standin.reset();
    await grant();
    expect((await post("rephrase", { itemId: "x" })).body.item.id).toBe(ids[0]);
  });

  it("reads a screenshot only as a PNG body, and refuses an action without its item or language", async () => {
    await grant();
    const read = await post("screenshot/ocr", png, DEFAULT_TOKEN, { "content-type": "image/png" });
    expect(read.body.item).toMatchObject({ text: "Text read from a screenshot of 11 bytes", derivationKind: null, sourceItemId: null });
    expect((await post("screenshot/ocr", Uint8Array.from([1, 2]), DEFAULT_TOKEN, { "content-type": "image/png" })).status).toBe(400);
    expect((await post("ocr", {})).status).toBe(400);
    expect((await post("translate", { itemId: "a" })).body).toEqual({ error: "A language is required" });
  });
});
