// A stand-in of the maker's web service for the interface's tests and local
// runs, never shipped: an HTTP and WebSocket server on 127.0.0.1 that answers
// the service's routes (routes.js), CORS for the exact page origin with
// credentials, tells an account's change-feed sockets what each push of the
// account changed, keeps a log of every request and socket frame, and takes the
// next answers from tests, in process or over its control route:
//
//   GET    /__control/log        the log          DELETE /__control/log   empties it
//   GET    /__control/mail       the sign-in e-mails sent, oldest first
//   POST   /__control/code       {challenge, state}: a code as the sign-in page would issue
//   POST   /__control/answers    an answer or a list of answers to give next
//   POST   /__control/flags      {flags}: the remote feature-flag values
//   POST   /__control/socket     {send, sendBinary, close, terminate, authenticate}: the change feed's sockets
//   POST   /__control/origins    {origins}: the page origins CORS answers
//   POST   /__control/sync       {pushLimit, reject: {id: reason}, delayMs, enterprisePolicy}: the sync store's script
//   GET    /__control/sync?userId  what the sync store holds for an account (the default user's without one)
//   POST   /__control/storage    {base}: where upload tickets point (the configured bucket's host without one)
//   POST   /__control/enterprise {enterprise, pendingInvitation}: the enterprise in memory (enterprise.js)
//   POST   /__control/chat       an answer or a list of answers for the next chat requests (chat.js)
//   POST   /__control/reset      everything back to the start
//
// A scripted answer: {method, path, times = 1, status = 200, headers, json |
// body, delayMs, stream: {chunks, delayMs}, destroy}. `destroy` drops the
// connection without an answer; `stream` writes the chunks one by one (any
// iterable of texts, even an endless one), and its log entry's `streamed`
// tells how many bytes went out and whether the client closed it first.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { randomUUID } from "node:crypto";
import { gunzipSync } from "node:zlib";
import { WebSocketServer } from "ws";
import { DEFAULT_TOKEN, DEFAULT_USER, matchPath, randomTicket, routes } from "./routes.js";
import { createRevisionClock, createSyncStore } from "./sync-store.js";
import { freshEnterprise, seedEnterprise } from "./enterprise.js";
import { scriptChat } from "./chat.js";

export { challengeOf, DEFAULT_TOKEN, DEFAULT_USER, DESKTOP_CLIENT_ID } from "./routes.js";
export { textChunks } from "./chat.js";
/** A WebSocket client, for tests on a Node without one of its own to listen to the change feed. */
export { WebSocket as WebSocketClient } from "ws";

const CONTROL = "/__control/";

// Upload tickets point at the configured bucket's host, which a test build's
// native side can be routed to the object-store stand-in for; without the
// configuration, at the stand-in's own "/storage".
function configuredStorageBase() {
  try {
    const { settings } = JSON.parse(readFileSync(new URL("../../config/app.json", import.meta.url), "utf8"));
    return `https://${settings.assetBucket}.s3.${settings.assetRegion}${settings.assetServiceDomain}/items`;
  } catch {
    return undefined;
  }
}
const STORAGE_BASE = configuredStorageBase();
const SOCKET_PATH = "/api/items/events";

/** Loopback pages and the program's own origin are answered unless told otherwise. */
function defaultOriginAllowed(origin) {
  if (origin === "tessaron://localhost") return true;
  try {
    const url = new URL(origin);
    return url.protocol === "http:" && (url.hostname === "127.0.0.1" || url.hostname === "[::1]");
  } catch {
    return false;
  }
}

function freshState() {
  return {
    // Each session token with the account it signs in.
    tokens: new Map([[DEFAULT_TOKEN, DEFAULT_USER]]),
    sync: createSyncStore(),
    // Each unused change-feed ticket with the account its socket will belong to.
    tickets: new Map(),
    collections: new Map(),
    // The revisions the service stamps on the records it makes or changes.
    revision: createRevisionClock(),
    assets: new Map(),
    storageBase: STORAGE_BASE,
    aiConsent: { status: "required", version: "1" },
    // Sign-in: the e-mails sent, their unused links, the unexchanged codes.
    mail: [],
    links: new Map(),
    codes: new Map(),
    flags: {},
    ...freshEnterprise(),
  };
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const parts = [];
    request.on("data", (part) => parts.push(part));
    request.on("end", () => resolve(Buffer.concat(parts)));
    request.on("error", reject);
  });
}

/** The request body as text: analytics clients may send it compressed or form-encoded. */
function bodyText(body, headers) {
  if (body.length > 2 && body[0] === 0x1f && body[1] === 0x8b) {
    try {
      return gunzipSync(body).toString("utf8");
    } catch {
      // Not compressed after all.
    }
  }
  const text = body.toString("utf8");
  if ((headers["content-type"] ?? "").startsWith("application/x-www-form-urlencoded")) {
    const data = new URLSearchParams(text).get("data");
    if (data !== null) {
      try {
        return Buffer.from(data, "base64").toString("utf8");
      } catch {
        return data;
      }
    }
  }
  return text;
}

function parseJson(text) {
  if (text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function startStandin(options = {}) {
  const host = "127.0.0.1";
  let originAllowed = options.origins ? (origin) => options.origins.includes(origin) : defaultOriginAllowed;
  let state = freshState();
  let log = [];
  /** How many resets there have been: the sockets of each are ended by the next. */
  let generation = 0;
  let scripted = [];
  let authenticateScript = [];
  const sockets = new Map();
  /** The account of each socket that authenticated with a signed-in ticket. */
  const accounts = new Map();
  const standin = { url: "", port: 0 };

  // The change feed as the service drives it: what a push changed goes, as
  // change frames, to every socket of the account (a frame holds at most 200
  // ids; changed collections alone are a reset). Each frame sent is logged.
  const feed = {
    changed(userId, { items, deleted, collections }) {
      const frames = [];
      for (const [kind, ids] of [["upsert", items], ["delete", deleted]]) {
        for (let at = 0; at < ids.length; at += 200) frames.push({ kind, itemIds: ids.slice(at, at + 200) });
      }
      if (frames.length === 0 && collections > 0) frames.push({ kind: "reset" });
      for (const [connectionId, owner] of accounts) {
        const ws = sockets.get(connectionId);
        if (owner !== userId || !ws) continue;
        for (const change of frames) {
          const data = JSON.stringify({ type: "change", change });
          ws.send(data);
          log.push({ kind: "socket", time: Date.now(), event: "sent", connectionId, data });
        }
      }
    },
  };

  function takeScripted(method, path) {
    const index = scripted.findIndex((entry) => entry.method === method && entry.path === path);
    if (index < 0) return null;
    const entry = scripted[index];
    entry.times -= 1;
    if (entry.times <= 0) scripted.splice(index, 1);
    return entry.answer;
  }

  function script(answers) {
    for (const { method = "GET", path, times = 1, ...answer } of [answers].flat()) {
      if (typeof path !== "string" || !path.startsWith("/")) throw new Error(`A scripted answer needs a path: ${path}`);
      scripted.push({ method: method.toUpperCase(), path, times, answer });
    }
  }

  function socketControl(command) {
    if (command.authenticate !== undefined) authenticateScript.push(command.authenticate);
    for (const socket of sockets.values()) {
      for (const frame of [command.send ?? []].flat()) socket.send(typeof frame === "string" ? frame : JSON.stringify(frame));
      for (const frame of [command.sendBinary ?? []].flat()) socket.send(Buffer.from(String(frame), "utf8"), { binary: true });
      if (command.close) socket.close(command.close.code ?? 1000, command.close.reason ?? "");
      if (command.terminate) socket.terminate();
    }
  }

  function issueCode({ challenge, state: nonce }) {
    if (typeof challenge !== "string" || typeof nonce !== "string") throw new Error("A code needs a challenge and a state");
    const code = randomTicket();
    state.codes.set(code, { challenge, state: nonce });
    return code;
  }

  function reset() {
    generation += 1;
    state = freshState();
    log = [];
    scripted = [];
    authenticateScript = [];
    for (const socket of sockets.values()) socket.terminate();
  }

  function corsHeaders(origin) {
    if (!origin || !originAllowed(origin)) return {};
    return { "access-control-allow-origin": origin, "access-control-allow-credentials": "true", vary: "Origin" };
  }

  /**
   * Writes a stream's chunks one by one, each once the one before has left
   * (so an endless stream goes only as fast as the client reads), until
   * they end or the client closes the connection; `entry` is told what was
   * written.
   */
  async function writeStream(response, stream, entry) {
    const record = { bytes: 0, closedByClient: false };
    if (entry) entry.streamed = record;
    const closed = new Promise((resolve) => response.once("close", () => resolve((record.closedByClient = !response.writableEnded))));
    for (const chunk of stream.chunks ?? []) {
      if (stream.delayMs) await sleep(stream.delayMs);
      if (record.closedByClient) break;
      record.bytes += Buffer.byteLength(chunk);
      if (!response.write(chunk)) await Promise.race([new Promise((resolve) => response.once("drain", resolve)), closed]);
    }
    return !record.closedByClient;
  }

  async function answer(response, reply, cors, entry) {
    if (reply.delayMs) await sleep(reply.delayMs);
    if (reply.destroy) {
      response.socket?.destroy();
      return;
    }
    const headers = { ...cors, ...(reply.headers ?? {}) };
    let body = reply.body;
    if (reply.json !== undefined) {
      body = JSON.stringify(reply.json);
      headers["content-type"] ??= "application/json";
    }
    response.writeHead(reply.status ?? 200, headers);
    if (reply.stream) {
      if (!(await writeStream(response, reply.stream, entry))) return;
      if (reply.stream.destroy) {
        // What was written reaches the client, and is read, before the connection drops.
        await new Promise((resolve) => response.write("", () => resolve()));
        await sleep(100);
        response.socket?.destroy();
        return;
      }
    }
    response.end(body ?? undefined);
  }

  async function control(request, url, method, json, response, cors) {
    const path = url.pathname;
    const done = (value, status = 200) => answer(response, { status, json: value }, cors);
    if (method === "OPTIONS") {
      return answer(response, { status: 204, headers: preflightHeaders(request) }, cors);
    }
    switch (`${method} ${path.slice(CONTROL.length)}`) {
      case "GET log":
        return done(log);
      case "DELETE log":
        log = [];
        return done({});
      case "GET mail":
        return done(state.mail);
      case "POST code":
        return done({ code: issueCode(json ?? {}) });
      case "POST answers":
        script(json);
        return done({});
      case "POST flags":
        state.flags = { ...(json?.flags ?? {}) };
        return done({});
      case "POST socket":
        socketControl(json ?? {});
        return done({});
      case "POST origins":
        originAllowed = (origin) => (json?.origins ?? []).includes(origin);
        return done({});
      case "POST sync":
        state.sync.configure(json ?? {});
        return done({});
      case "GET sync":
        return done(state.sync.records(url.searchParams.get("userId") ?? DEFAULT_USER.id));
      // Upload tickets.
      case "POST storage":
        state.storageBase = typeof json?.base === "string" ? json.base : STORAGE_BASE;
        return done({});
      case "POST enterprise":
        seedEnterprise(state, standin.url, json ?? {});
        return done({});
      // Chat with selected items.
      case "POST chat":
        scriptChat(state, json ?? []);
        return done({});
      case "POST reset":
        reset();
        return done({});
      default:
        return done({ error: `Unknown control ${method} ${path}` }, 404);
    }
  }

  function preflightHeaders(request) {
    return {
      "access-control-allow-methods": request.headers["access-control-request-method"] ?? "GET",
      "access-control-allow-headers": request.headers["access-control-request-headers"] ?? "",
      "access-control-max-age": "0",
    };
  }

  async function handle(request, response) {
    const url = new URL(request.url ?? "/", standin.url);
    const method = (request.method ?? "GET").toUpperCase();
    const body = await readBody(request);
    const cors = corsHeaders(request.headers.origin);
    const text = bodyText(body, request.headers);
    if (url.pathname.startsWith(CONTROL)) {
      return control(request, url, method, parseJson(text), response, cors);
    }
    const entry = {
      kind: "http",
      time: Date.now(),
      method,
      path: url.pathname,
      search: url.search,
      query: Object.fromEntries(url.searchParams),
      headers: { ...request.headers },
      body: text,
      json: parseJson(text),
    };
    log.push(entry);
    if (method === "OPTIONS") {
      // A preflight from an origin that is not answered gets no CORS headers, so the browser refuses.
      const allowed = cors["access-control-allow-origin"] !== undefined;
      return answer(response, { status: 204, headers: allowed ? preflightHeaders(request) : {} }, cors);
    }
    const reply = takeScripted(method, url.pathname) ?? defaultAnswer(method, url, body, request.headers);
    return answer(response, reply, cors, entry);
  }

  function defaultAnswer(method, url, body, headers) {
    for (const [routeMethod, pattern, respond] of routes) {
      if (routeMethod !== method) continue;
      const params = matchPath(pattern, url.pathname);
      if (params === null) continue;
      const text = bodyText(body, headers);
      return respond({ params, query: url.searchParams, headers, body, json: parseJson(text), state, standin, feed });
    }
    return { status: 404, json: { error: "Not found" } };
  }

  const server = createServer((request, response) => {
    handle(request, response).catch((error) => {
      if (!response.headersSent) response.writeHead(500, { "content-type": "application/json" });
      response.end(JSON.stringify({ error: String(error?.message ?? error) }));
    });
  });

  const socketServer = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });
  server.on("upgrade", (request, socket, head) => {
    const url = new URL(request.url ?? "/", standin.url);
    if (url.pathname !== SOCKET_PATH) {
      socket.destroy();
      return;
    }
    // A socket belongs to the reset it was asked for in: one the next reset
    // ended, or one whose handshake ends after it, writes nothing more in the log.
    const own = generation;
    socketServer.handleUpgrade(request, socket, head, (ws) => {
      if (generation !== own) {
        ws.terminate();
        return;
      }
      const connectionId = randomUUID();
      sockets.set(connectionId, ws);
      log.push({ kind: "socket", time: Date.now(), event: "open", connectionId, headers: { ...request.headers } });
      ws.on("message", (data, binary) => {
        if (generation !== own) return;
        const text = binary ? null : data.toString("utf8");
        log.push({ kind: "socket", time: Date.now(), event: "frame", connectionId, data: text });
        const frame = text === null ? undefined : parseJson(text);
        if (frame?.action === "ping") ws.send(JSON.stringify({ type: "pong" }));
        if (frame?.action !== "authenticate") return;
        const mode = authenticateScript.shift() ?? "ready";
        const owner = state.tickets.get(frame.ticket) ?? null;
        const valid = state.tickets.delete(frame.ticket);
        if (mode === "silent") return;
        if (typeof mode === "object" && mode.close) {
          ws.close(mode.close.code ?? 1000, mode.close.reason ?? "");
        } else if (mode === "denied" || !valid) {
          ws.send(JSON.stringify({ type: "denied" }));
        } else {
          if (owner !== null) accounts.set(connectionId, owner);
          ws.send(JSON.stringify({ type: "ready", connectionId }));
        }
      });
      ws.on("close", (code, reason) => {
        sockets.delete(connectionId);
        accounts.delete(connectionId);
        if (generation !== own) return;
        log.push({ kind: "socket", time: Date.now(), event: "close", connectionId, code, reason: reason.toString() });
      });
    });
  });

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 0, host, () => resolve());
  });
  const address = server.address();
  standin.port = typeof address === "object" && address ? address.port : 0;
  standin.url = `http://${host}:${standin.port}`;

  return Object.assign(standin, {
    api: `${standin.url}/api`,
    analyticsHost: `${standin.url}/ingest`,
    linkPreviewHost: standin.url,
    /** A valid error-reporting key whose reports reach this stand-in. */
    reportingKey: `http://standin@${host}:${standin.port}/1`,
    log: (filter) => (filter ? log.filter((entry) => Object.entries(filter).every(([k, v]) => entry[k] === v)) : [...log]),
    clearLog: () => {
      log = [];
    },
    script,
    setFlags: (flags) => {
      state.flags = { ...flags };
    },
    socket: socketControl,
    setOrigins: (origins) => {
      originAllowed = (origin) => origins.includes(origin);
    },
    reset,
    seedEnterprise: (seed) => seedEnterprise(state, standin.url, seed),
    // Chat with selected items.
    chat: (answers) => scriptChat(state, answers),
    mail: () => [...state.mail],
    issueCode,
    issueToken: (token = DEFAULT_TOKEN, user = DEFAULT_USER) => {
      state.tokens.set(token, { id: user.id, email: user.email });
      return token;
    },
    sync: (settings) => state.sync.configure(settings),
    syncRecords: (userId = DEFAULT_USER.id) => state.sync.records(userId),
    collections: () => [...state.collections.values()],
    // Upload tickets.
    setStorageBase: (base) => {
      state.storageBase = base ?? STORAGE_BASE;
    },
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets.values()) socket.terminate();
        socketServer.close();
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  });
}
