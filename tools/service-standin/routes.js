// The stand-in's default answers: one entry per route of the maker's service
// that the interface calls, each answering a well-formed value of the shape
// the interface reads. Tests replace any of them for the next requests
// through the control route (see index.js).
//
// Routes, by the area of the interface that calls them:
//   service client   GET  /api/items/assets/content   POST /api/items/assets
//                    GET  /api/desktop/update-status
//   sync             POST /api/sync/push               GET  /api/sync/pull   (sync-store.js, per account)
//                    PUT  /storage/:itemId/:assetId   (upload tickets point here, or at the storage base)
//   change feed      POST /api/items/events/ticket     POST /api/items/events/heartbeat
//                    WebSocket /api/items/events
//   collections      POST /api/collections             PATCH, DELETE /api/collections/:id
//                    POST /api/items/move
//   sign-in          GET  /api/auth/get-session        POST /api/auth/sign-out
//                    POST /api/auth/sign-in/magic-link GET  /api/auth/magic-link/verify
//                    GET  /app-auth                    POST /api/auth/native/token
//                    POST /api/sso/resolve             GET  /api/sso/start
//                    POST /api/clear-user-data         GET, POST, DELETE /api/ai-consent
//
// The sign-in road as the service walks it: the e-mail link request keeps a
// mail (read by tests) whose link verifies and sends the browser on to the
// callback path the interface gave ("/app-auth?port&state&code_challenge&
// code_challenge_method"); that page issues a single-use code bound to the
// challenge and redirects the browser to the loopback listener with the code
// and the state; the code exchange checks the verifier against the challenge.
//   AI actions       POST /api/rephrase, /api/translate, /api/ocr, /api/describe-image,
//                    /api/screenshot/ocr, /api/items/enrich, /api/items/classify,
//                    /api/parse/link                   (link previews; ai.js)
//   history panel    GET  /api/check-updates
//   support          POST /api/bug-report              POST /api/feature-request
//   chat             POST /api/chat                    (an event stream; chat.js)
//   enterprise       GET  /api/enterprise, /api/enterprise/summary,
//                    /api/enterprise/invitations/pending, /api/enterprise/sso,
//                    and the administration requests under /api/enterprise/,
//                    applied to the enterprise in memory (enterprise.js)
//   analytics        /ingest/...                       (flags answer the remote values)
//   error reports    POST /reports/:project
import { createHash, randomBytes, randomUUID } from "node:crypto";
import { aiRoutes } from "./ai.js";
import { chatRoutes } from "./chat.js";
import { enterpriseRoutes } from "./enterprise.js";

/** A user the stand-in knows; its session token is `DEFAULT_TOKEN`. */
export const DEFAULT_USER = Object.freeze({ id: "user-standin", email: "person@example.test" });
export const DEFAULT_TOKEN = "standin-session-token";

export function randomTicket() {
  // 32 random bytes in Base64url without padding: 43 characters.
  return randomBytes(32).toString("base64url");
}

/** The client the desktop program exchanges its codes as. */
export const DESKTOP_CLIENT_ID = "tessaron-desktop";

const json = (body, status = 200) => ({ status, json: body });
const redirect = (location) => ({ status: 302, headers: { location }, body: "" });
const page = (status, text) => ({
  status,
  headers: { "content-type": "text/html; charset=utf-8" },
  body: `<!doctype html><title>Sign-in</title><p>${text}</p>`,
});

/** The S256 challenge of a verifier: its SHA-256 digest in Base64url without padding. */
export function challengeOf(verifier) {
  return createHash("sha256").update(verifier, "utf8").digest("base64url");
}

/** Why a code exchange is refused, or null when it is answered with a token. */
function exchangeRefusal(body, codes, standin) {
  if (typeof body !== "object" || body === null) return "invalid_request";
  const grant = typeof body.code === "string" ? codes.get(body.code) : undefined;
  // A code is spent by its first exchange, whatever the outcome.
  if (grant !== undefined) codes.delete(body.code);
  if (grant === undefined) return "invalid_grant";
  if (body.client_id !== DESKTOP_CLIENT_ID) return "invalid_client";
  if (body.audience !== `${standin.url}/api`) return "invalid_target";
  if (body.state !== grant.state) return "invalid_grant";
  if (typeof body.code_verifier !== "string" || challengeOf(body.code_verifier) !== grant.challenge) return "invalid_grant";
  return null;
}
const empty = (status = 204) => ({ status });
const notFound = (error) => json({ error }, 404);

function bearer(headers) {
  const value = headers.authorization ?? "";
  return value.startsWith("Bearer ") ? value.slice(7) : null;
}

function userOf(ctx) {
  const token = bearer(ctx.headers);
  return (token !== null && ctx.state.tokens.get(token)) || null;
}

/** A sync answer for the session's account (after the scripted delay); 401 without a session. */
function syncAnswer(ctx, respond) {
  const user = userOf(ctx);
  const answer = user ? respond(user) : json({ error: "Unauthorized" }, 401);
  const delayMs = ctx.state.sync.delayMs;
  return delayMs > 0 ? { ...answer, delayMs } : answer;
}

function collectionSnapshot(body, previous, rev) {
  const now = Date.now();
  const record = {
    id: previous?.id ?? (typeof body.id === "string" ? body.id : randomUUID()),
    name: "Untitled",
    color: null,
    icon: null,
    ownerId: DEFAULT_USER.id,
    ownerEmail: DEFAULT_USER.email,
    visibility: "shared",
    role: "owner",
    canManage: true,
    members: [],
    audience: null,
    createdAt: now,
    ...previous,
    updatedAt: now,
    rev,
    deletedAt: null,
  };
  for (const key of ["name", "color", "icon", "visibility", "members", "ownerEmail", "audience"]) {
    if (body[key] !== undefined) record[key] = body[key];
  }
  return record;
}

function flagsAnswer(flags) {
  const details = {};
  for (const [key, value] of Object.entries(flags)) {
    details[key] = {
      key,
      enabled: value !== false,
      variant: typeof value === "string" ? value : undefined,
      reason: { code: "condition_match", description: "Set by the stand-in" },
      metadata: { id: 1, version: 1 },
    };
  }
  return json({
    flags: details,
    featureFlags: { ...flags },
    featureFlagPayloads: {},
    errorsWhileComputingFlags: false,
    requestId: randomUUID(),
    sessionRecording: false,
    supportedCompression: ["gzip-js"],
  });
}

/** [method, path pattern, answer(ctx)]; ":name" matches one path segment. */
export const routes = [
  // Service client and sync.
  ["POST", "/api/sync/push", (ctx) =>
    syncAnswer(ctx, (user) => {
      const answer = ctx.state.sync.push(user.id, ctx.json);
      // The account's devices hear of what the push changed on their change feed.
      if (answer.changed) ctx.feed.changed(user.id, answer.changed);
      return answer;
    })],
  ["GET", "/api/sync/pull", (ctx) => syncAnswer(ctx, (user) => ctx.state.sync.pull(user.id, ctx.query))],
  // Upload tickets: one per asset, below the storage base (the configured
  // bucket's host, which a test build's native side routes to the
  // object-store stand-in, unless a test names another); the assets this
  // stand-in already holds come back as committed.
  ["POST", "/api/items/assets", (ctx) => {
    const itemId = String(ctx.json?.itemId ?? "");
    const assets = Array.isArray(ctx.json?.assets) ? ctx.json.assets : [];
    const base = ctx.state.storageBase ?? `${ctx.standin.url}/storage`;
    const committed = assets.filter((asset) => ctx.state.assets.has(`${itemId}/${asset.id}`)).map((asset) => asset.id);
    const uploads = assets.map((asset) => ({
      assetId: asset.id,
      url: `${base}/${encodeURIComponent(itemId)}/${encodeURIComponent(asset.id)}`,
      contentType: asset.contentType,
      headers: { "if-none-match": "*", "content-length": String(asset.byteLength) },
    }));
    return json({ uploads, committed });
  }],
  ["PUT", "/storage/:itemId/:assetId", (ctx) => {
    ctx.state.assets.set(`${ctx.params.itemId}/${ctx.params.assetId}`, {
      bytes: ctx.body,
      contentType: ctx.headers["content-type"] ?? "application/octet-stream",
    });
    return empty(200);
  }],
  ["GET", "/api/items/assets/content", (ctx) => {
    // Only a signed-in user's device may read an item's files.
    if (!userOf(ctx)) return json({ error: "Unauthorized" }, 401);
    const asset = ctx.state.assets.get(`${ctx.query.get("itemId")}/${ctx.query.get("assetId")}`);
    if (!asset) return notFound("Asset not found");
    return { status: 200, headers: { "content-type": asset.contentType }, body: asset.bytes };
  }],
  ["GET", "/api/desktop/update-status", () => empty()],

  // Change feed.
  ["POST", "/api/items/events/ticket", (ctx) => {
    // The ticket opens a socket of the session's account (of none without one).
    const ticket = randomTicket();
    ctx.state.tickets.set(ticket, userOf(ctx)?.id ?? null);
    return json({ url: `${ctx.standin.url.replace(/^http/, "ws")}/api/items/events`, ticket });
  }],
  ["POST", "/api/items/events/heartbeat", () => empty()],

  // Collections.
  ["POST", "/api/collections", (ctx) => {
    // A creation with the id of one already made answers that one, changed: a retry never makes a second.
    const body = ctx.json ?? {};
    const record = collectionSnapshot(body, ctx.state.collections.get(body.id), ctx.state.revision());
    ctx.state.collections.set(record.id, record);
    return json(record);
  }],
  ["PATCH", "/api/collections/:id", (ctx) => {
    const previous = ctx.state.collections.get(ctx.params.id);
    if (!previous) return notFound("Collection not found");
    const record = collectionSnapshot(ctx.json ?? {}, previous, ctx.state.revision());
    ctx.state.collections.set(record.id, record);
    return json(record);
  }],
  ["DELETE", "/api/collections/:id", (ctx) => {
    const previous = ctx.state.collections.get(ctx.params.id);
    if (!previous) return notFound("Collection not found");
    ctx.state.collections.delete(ctx.params.id);
    return json({ ...previous, updatedAt: Date.now(), deletedAt: Date.now(), rev: ctx.state.revision() });
  }],
  ["POST", "/api/items/move", (ctx) => {
    const ids = Array.isArray(ctx.json?.itemIds) ? ctx.json.itemIds : [];
    return json({ moved: ids.length, items: [] });
  }],

  // Sign-in and account.
  ["GET", "/api/auth/get-session", (ctx) => {
    const user = userOf(ctx);
    if (!user) return json(null);
    return json({ session: { id: "session-standin", userId: user.id }, user });
  }],
  ["POST", "/api/auth/sign-out", (ctx) => {
    const token = bearer(ctx.headers);
    if (token !== null && token !== DEFAULT_TOKEN) ctx.state.tokens.delete(token);
    return json({ success: true });
  }],
  ["POST", "/api/auth/sign-in/magic-link", (ctx) => {
    const { email, callbackURL } = ctx.json ?? {};
    if (typeof email !== "string" || !email.includes("@")) return json({ message: "Invalid email" }, 400);
    if (typeof callbackURL !== "string" || !callbackURL.startsWith("/")) return json({ message: "Invalid callbackURL" }, 400);
    const token = randomTicket();
    ctx.state.links.set(token, callbackURL);
    const link = `${ctx.standin.url}/api/auth/magic-link/verify?token=${token}`;
    ctx.state.mail.push({ email, callbackURL, link });
    return json({ status: true });
  }],
  ["GET", "/api/auth/magic-link/verify", (ctx) => {
    const token = ctx.query.get("token") ?? "";
    const callbackURL = ctx.state.links.get(token);
    if (callbackURL === undefined) return page(400, "This sign-in link is invalid or was used already.");
    ctx.state.links.delete(token);
    return redirect(`${ctx.standin.url}${callbackURL}`);
  }],
  ["GET", "/app-auth", (ctx) => {
    const port = Number(ctx.query.get("port"));
    const state = ctx.query.get("state") ?? "";
    const challenge = ctx.query.get("code_challenge") ?? "";
    if (!Number.isInteger(port) || port < 1 || port > 65535 || state === "" || challenge === "")
      return page(400, "The desktop program did not prepare this sign-in.");
    if (ctx.query.get("code_challenge_method") !== "S256") return page(400, "Only S256 challenges are accepted.");
    const code = randomTicket();
    ctx.state.codes.set(code, { challenge, state });
    return redirect(`http://127.0.0.1:${port}/callback?${new URLSearchParams({ code, state })}`);
  }],
  ["POST", "/api/auth/native/token", (ctx) => {
    const refusal = exchangeRefusal(ctx.json, ctx.state.codes, ctx.standin);
    if (refusal !== null) return json({ error: refusal }, 400);
    const token = randomTicket();
    ctx.state.tokens.set(token, DEFAULT_USER);
    return json({ access_token: token, token_type: "Bearer", expires_in: 3600 });
  }],
  ["POST", "/api/sso/resolve", () => json({ kind: "none" })],
  ["GET", "/api/sso/start", () => ({
    status: 200,
    headers: { "content-type": "text/html; charset=utf-8" },
    body: "<!doctype html><title>Company sign-in</title><p>Company sign-in of the stand-in service.</p>",
  })],
  ["POST", "/api/clear-user-data", () => json({ success: true })],
  ["GET", "/api/ai-consent", (ctx) => json(ctx.state.aiConsent)],
  ["POST", "/api/ai-consent", (ctx) => {
    ctx.state.aiConsent = { status: "granted", version: String(ctx.json?.version ?? ctx.state.aiConsent.version) };
    return json(ctx.state.aiConsent);
  }],
  ["DELETE", "/api/ai-consent", (ctx) => {
    ctx.state.aiConsent = { ...ctx.state.aiConsent, status: "revoked" };
    return json(ctx.state.aiConsent);
  }],

  // AI actions (ai.js): a signed-in account with consent granted gets
  // derived items made from the source; 401 without a session, 403 without consent.
  ...aiRoutes(userOf),

  // History panel and support.
  ["GET", "/api/check-updates", () => json({})],
  ["POST", "/api/bug-report", () => json({ success: true })],
  ["POST", "/api/feature-request", () => json({ success: true })],

  // Chat with selected items (chat.js): an event stream of chunks, as scripted;
  // 401 without a session, 403 without consent.
  ...chatRoutes(userOf),

  // Enterprise: none and no invitation until a test seeds them (enterprise.js).
  ...enterpriseRoutes(userOf),

  // Product analytics: feature flags with the remote values; everything else is taken in.
  ["POST", "/ingest/flags", (ctx) => flagsAnswer(ctx.state.flags)],
  ["POST", "/ingest/decide", (ctx) => flagsAnswer(ctx.state.flags)],
  ["GET", "/ingest/**", () => json({})],
  ["POST", "/ingest/**", () => json({ status: 1 })],

  // Error reports.
  ["POST", "/reports/:project", () => json({ id: randomUUID() })],
];

/** Matches a pattern against a path; answers the named segments or null. */
export function matchPath(pattern, path) {
  const want = pattern.split("/");
  const have = path.replace(/\/+$/, "").split("/");
  const params = {};
  for (let i = 0; i < want.length; i += 1) {
    if (want[i] === "**") return have.length > i ? params : null;
    if (i >= have.length) return null;
    if (want[i].startsWith(":")) {
      if (have[i] === "") return null;
      params[want[i].slice(1)] = decodeURIComponent(have[i]);
    } else if (want[i] !== have[i]) {
      return null;
    }
  }
  return want.length === have.length ? params : null;
}
