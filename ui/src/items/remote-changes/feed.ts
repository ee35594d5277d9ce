// The remote change feed: while it has listeners and the window is shown, a
// WebSocket to the maker's service, opened with a short-lived ticket, kept by
// an HTTP heartbeat every 30 s and a ping every 240 s, that hands each change
// notice of the account to the listeners. Every failure ends in a timed retry
// with a doubling back-off; a hidden window or the last listener leaving
// tears everything down. Each callback first checks that its attempt is still
// the current one, so what arrives for an abandoned attempt does nothing.
import { pageVisibility, type WindowVisibility } from "../../shared/window-visibility";
import { parseItemsChange, type ItemsChange } from "../changes";

export type FeedStatus = "idle" | "connecting" | "live" | "down";

export const HEARTBEAT_MS = 30_000;
export const PING_MS = 240_000;
/** Live for this long, a connection counts as stable. */
export const STABLE_MS = 5_000;
export const BACKOFF_START_MS = 1_000;
export const BACKOFF_CAP_MS = 60_000;
/** Statuses that wait the cap at once. */
const CAPPED_STATUSES = new Set([401, 404, 405, 503]);
/** The reconnect after a stable connection closed cleanly waits up to this long. */
export const CLEAN_RECONNECT_MS = 1_000;
export const MAX_FRAME_CHARS = 8_192;
export const CLOSE_CODE = 1000;
export const CLOSE_REASON = "client";

const TICKET = /^[A-Za-z0-9_-]{43}$/;
const RESET: ItemsChange = Object.freeze({ kind: "reset" }) as ItemsChange;

/** A failed attempt; `status` is the HTTP status behind it, when there is one. */
export class FeedError extends Error {
  override readonly name = "FeedError";
  readonly status: number | undefined;

  constructor(message: string, status?: number) {
    super(message);
    this.status = status;
  }
}

export type ChangeListener = (change: ItemsChange) => void;

export interface RemoteChangeFeed {
  subscribe(listener: ChangeListener): () => void;
  getStatus(): FeedStatus;
  onStatusChange(listener: (status: FeedStatus) => void): () => void;
}

/** The socket calls the feed makes; the service client's WebSocket has them. */
export interface FeedSocket {
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  send(data: string): void;
  close(code?: number, reason?: string): void;
}

export interface RemoteChangeFeedOptions {
  /** The service client's URL of "items/events/ticket". */
  ticketURL: string;
  /** The service client's URL of "items/events/heartbeat". */
  heartbeatURL: string;
  /** The service client's `fetch`, which adds the token and the client's headers. */
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  /** The service client's `openSocket`, which refuses a URL off the service's host or without TLS. */
  openSocket: (url: string) => FeedSocket;
  visibility?: WindowVisibility;
  /** The source of the retries' jitter, in [0, 1). */
  random?: () => number;
}

interface Attempt {
  readonly abort: AbortController;
  socket: FeedSocket | null;
  connectionId: string | null;
  liveSince: number | null;
  stableTimer: ReturnType<typeof setTimeout> | null;
  heartbeatTimer: ReturnType<typeof setInterval> | null;
  pingTimer: ReturnType<typeof setInterval> | null;
}

function failureOf(error: unknown, fallback: string): Error {
  return error instanceof Error && error.message !== "" ? error : new FeedError(fallback);
}

function statusOf(error: Error): number {
  const status = (error as { status?: unknown }).status;
  return typeof status === "number" ? status : 0;
}

export function createRemoteChangeFeed(options: RemoteChangeFeedOptions): RemoteChangeFeed {
  const visibility = options.visibility ?? pageVisibility();
  const random = options.random ?? Math.random;
  const listeners = new Set<{ listener: ChangeListener }>();
  const statusListeners = new Set<{ listener: (status: FeedStatus) => void }>();
  let status: FeedStatus = "idle";
  let attempt: Attempt | null = null;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  let failures = 0;
  let denied = false;
  let stopWatching: (() => void) | null = null;

  function setStatus(next: FeedStatus): void {
    if (next === status) return;
    status = next;
    for (const entry of [...statusListeners]) {
      try {
        entry.listener(next);
      } catch (error) {
        console.error("[change feed] a status listener failed:", error);
      }
    }
  }

  function notify(change: ItemsChange): void {
    for (const entry of [...listeners]) {
      try {
        entry.listener(change);
      } catch (error) {
        console.error("[change feed] a listener failed:", error);
      }
    }
  }

  const wanted = () => listeners.size > 0 && visibility.isVisible();

  function stopTimers(current: Attempt): void {
    if (current.stableTimer !== null) clearTimeout(current.stableTimer);
    if (current.heartbeatTimer !== null) clearInterval(current.heartbeatTimer);
    if (current.pingTimer !== null) clearInterval(current.pingTimer);
    current.stableTimer = current.heartbeatTimer = current.pingTimer = null;
  }

  /** Stops an attempt's timers, closes its socket and cancels its requests. */
  function abandon(current: Attempt): void {
    stopTimers(current);
    current.liveSince = null;
    const socket = current.socket;
    current.socket = null;
    if (socket) {
      socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
      try {
        socket.close(CLOSE_CODE, CLOSE_REASON);
      } catch (error) {
        console.warn("[change feed] the socket could not be closed:", error);
      }
    }
    current.abort.abort();
    if (attempt === current) attempt = null;
  }

  function teardown(): void {
    if (retryTimer !== null) clearTimeout(retryTimer);
    retryTimer = null;
    if (attempt) abandon(attempt);
  }

  function later(delay: number): void {
    retryTimer = setTimeout(() => {
      retryTimer = null;
      connect();
    }, delay);
  }

  function retry(error: Error): void {
    // Nothing is shown to the user: the poll covers the time the feed is down.
    console.warn("[change feed] attempt failed:", error);
    setStatus("down");
    const code = statusOf(error);
    const wait = CAPPED_STATUSES.has(code) ? BACKOFF_CAP_MS : Math.min(BACKOFF_CAP_MS, BACKOFF_START_MS * 2 ** failures);
    failures += 1;
    denied = code === 401;
    later(wait / 2 + random() * (wait / 2));
  }

  /** Ends the current attempt's connection, with the error that ended it or none for a clean close. */
  function end(current: Attempt, error: Error | null): void {
    if (attempt !== current) return;
    const wasLive = current.liveSince !== null;
    const stable = wasLive && Date.now() - (current.liveSince ?? 0) >= STABLE_MS;
    abandon(current);
    if (error === null && stable) {
      failures = 0;
      setStatus("connecting");
      later(random() * CLEAN_RECONNECT_MS);
    } else if (error === null) {
      retry(new FeedError(wasLive ? "Socket closed while live" : "Socket closed before it was ready"));
    } else {
      retry(error);
    }
  }

  async function post(current: Attempt, url: string, init: RequestInit): Promise<Response> {
    return options.fetch(url, { method: "POST", cache: "no-store", signal: current.abort.signal, ...init });
  }

  async function requestTicket(current: Attempt): Promise<{ url: string; ticket: string }> {
    let response: Response;
    try {
      response = await post(current, options.ticketURL, { headers: { Accept: "application/json" } });
    } catch (error) {
      throw failureOf(error, "Ticket request failed");
    }
    if (!response.ok) throw new FeedError(`Ticket request failed with ${response.status}`, response.status);
    let body: unknown;
    try {
      body = await response.json();
    } catch {
      throw new FeedError("Ticket response is malformed");
    }
    if (typeof body !== "object" || body === null || Array.isArray(body) || !("url" in body) || !("ticket" in body)) {
      throw new FeedError("Ticket response is malformed");
    }
    const { url, ticket } = body as { url: unknown; ticket: unknown };
    if (typeof url !== "string") throw new FeedError("Ticket response named no WebSocket URL");
    if (typeof ticket !== "string" || !TICKET.test(ticket)) throw new FeedError("Ticket response carried no ticket");
    return { url, ticket };
  }

  /** One heartbeat; a refusal or no answer ends the connection. */
  async function heartbeat(current: Attempt, connectionId: string): Promise<boolean> {
    let response: Response;
    try {
      response = await post(current, options.heartbeatURL, {
        headers: { "Content-Type": "application/json", Accept: "application/json" },
        body: JSON.stringify({ connectionId }),
      });
    } catch (error) {
      end(current, failureOf(error, "Heartbeat failed"));
      return false;
    }
    if (!response.ok) {
      end(current, new FeedError(`Heartbeat refused with ${response.status}`, response.status));
      return false;
    }
    return attempt === current;
  }

  function send(current: Attempt, frame: object): void {
    try {
      current.socket?.send(JSON.stringify(frame));
    } catch (error) {
      end(current, failureOf(error, "Socket failed"));
    }
  }

  async function becomeLive(current: Attempt, connectionId: string): Promise<void> {
    current.connectionId = connectionId;
    if (!(await heartbeat(current, connectionId))) return;
    setStatus("live");
    denied = false;
    current.liveSince ??= Date.now();
    current.stableTimer ??= setTimeout(() => {
      if (attempt === current) failures = 0;
    }, STABLE_MS);
    if (current.heartbeatTimer !== null) clearInterval(current.heartbeatTimer);
    if (current.pingTimer !== null) clearInterval(current.pingTimer);
    current.heartbeatTimer = setInterval(() => void heartbeat(current, connectionId), HEARTBEAT_MS);
    current.pingTimer = setInterval(() => send(current, { action: "ping" }), PING_MS);
    notify(RESET);
  }

  function readFrame(current: Attempt, data: unknown): void {
    if (typeof data !== "string" || data === "" || data.length > MAX_FRAME_CHARS) return notify(RESET);
    let frame: unknown;
    try {
      frame = JSON.parse(data);
    } catch {
      return notify(RESET);
    }
    if (typeof frame !== "object" || frame === null || Array.isArray(frame)) return notify(RESET);
    const { type, connectionId, change } = frame as { type?: unknown; connectionId?: unknown; change?: unknown };
    switch (type) {
      case "ready":
        if (typeof connectionId !== "string" || connectionId === "") return notify(RESET);
        void becomeLive(current, connectionId);
        return;
      case "change":
        return notify(parseItemsChange(change));
      case "denied":
        return end(current, new FeedError("Socket refused this session", 401));
      case "pong":
        return;
      default:
        return notify(RESET);
    }
  }

  async function run(current: Attempt): Promise<void> {
    let ticket: { url: string; ticket: string };
    try {
      ticket = await requestTicket(current);
    } catch (error) {
      if (attempt === current) end(current, failureOf(error, "Ticket request failed"));
      return;
    }
    if (attempt !== current) return;
    let socket: FeedSocket;
    try {
      socket = options.openSocket(ticket.url);
    } catch (error) {
      end(current, failureOf(error, "Socket failed"));
      return;
    }
    if (attempt !== current) {
      socket.close(CLOSE_CODE, CLOSE_REASON);
      return;
    }
    current.socket = socket;
    socket.onopen = () => {
      if (attempt === current) send(current, { action: "authenticate", ticket: ticket.ticket });
    };
    socket.onmessage = (event) => {
      if (attempt === current) readFrame(current, event.data);
    };
    socket.onclose = () => end(current, null);
    socket.onerror = () => end(current, new FeedError("Socket failed"));
  }

  function connect(): void {
    if (attempt !== null || retryTimer !== null || !wanted()) return;
    const current: Attempt = {
      abort: new AbortController(),
      socket: null,
      connectionId: null,
      liveSince: null,
      stableTimer: null,
      heartbeatTimer: null,
      pingTimer: null,
    };
    attempt = current;
    if (status !== "down") setStatus("connecting");
    void run(current);
  }

  function visibilityChanged(visible: boolean): void {
    if (listeners.size === 0) return;
    if (visible) {
      connect();
    } else {
      teardown();
      setStatus("idle");
    }
  }

  return {
    subscribe(listener) {
      const entry = { listener };
      listeners.add(entry);
      if (listeners.size === 1) {
        stopWatching = visibility.onVisibilityChange(visibilityChanged);
        connect();
      } else if (denied && retryTimer !== null) {
        // A new listener, typically after a new sign-in, tries the session again at once.
        clearTimeout(retryTimer);
        retryTimer = null;
        failures = 0;
        connect();
      }
      let subscribed = true;
      return () => {
        if (!subscribed) return;
        subscribed = false;
        listeners.delete(entry);
        if (listeners.size > 0) return;
        stopWatching?.();
        stopWatching = null;
        teardown();
        failures = 0;
        denied = false;
        setStatus("idle");
      };
    },
    getStatus: () => status,
    onStatusChange(listener) {
      const entry = { listener };
      statusListeners.add(entry);
      return () => statusListeners.delete(entry);
    },
  };
}
