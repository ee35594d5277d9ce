// The remote change feed against the stand-in service over real HTTP and a
// real WebSocket, with the feed's timers and clock faked: the ticket's checks,
// the retry schedule, the frames it reads, the heartbeat and ping, stable and
// short closes, the denied state, the hidden window and the poll while down.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  DEFAULT_TOKEN,
  startStandin,
  type HttpLogEntry,
  type ScriptedAnswer,
  type SocketLogEntry,
  type Standin,
} from "../../../../tools/service-standin/index.js";
import { createServiceClient, type ServiceClient } from "../../service/client";
import type { ItemsChange } from "../changes";
import { createRemoteChangeFeed, type FeedStatus, type RemoteChangeFeed } from "./feed";
import { createRemoteChanges } from "./source";

// Each case waits on real sockets: a loaded machine gets time enough.
vi.setConfig({ testTimeout: 20_000 });

// Real time, for waiting on the network while the feed's timers stand still.
const realSetTimeout = globalThis.setTimeout;
const pause = () => new Promise((resolve) => realSetTimeout(resolve, 5));

async function until(what: string, check: () => boolean): Promise<void> {
  for (let i = 0; i < 3000; i += 1) {
    if (check()) return;
    await pause();
  }
  throw new Error(`Still waiting for ${what}`);
}

let standin: Standin;
let service: ServiceClient;
/** The paths the feed has sent requests to, noted as it sends them. */
let sent: string[] = [];
const feedService = {
  url: (path: string) => service.url(path),
  fetch: (url: string, init?: RequestInit) => {
    sent.push(new URL(url).pathname);
    return service.fetch(url, init);
  },
  openSocket: (url: string) => service.openSocket(url),
};
let random: number;
let hidden: boolean;
const cleanups: Array<() => void> = [];

beforeAll(async () => {
  standin = await startStandin();
  service = createServiceClient({ baseURL: standin.url, getToken: () => DEFAULT_TOKEN, clientInfo: "desktop/1.0.0" });
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
});
afterAll(() => standin.close());

beforeEach(() => {
  standin.reset();
  sent = [];
  random = 0;
  hidden = false;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(async () => {
  // What the feed sent reaches the stand-in before its reset, so that no late request takes the next case's answers.
  for (let i = 0; i < 200 && standin.log({ kind: "http" }).length < sent.length; i += 1) await pause();
  for (const cleanup of cleanups.splice(0)) cleanup();
  // Every socket closed before the next test's log begins.
  await until("the sockets to close", () => sockets("close").length === sockets("open").length);
  vi.useRealTimers();
});

function makeFeed(): RemoteChangeFeed {
  return createRemoteChangeFeed({
    ticketURL: service.url("items/events/ticket"),
    heartbeatURL: service.url("items/events/heartbeat"),
    fetch: feedService.fetch,
    openSocket: feedService.openSocket,
    random: () => random,
  });
}

/** A feed with one listener, and what the listener and the status listener saw. */
function listen(feed = makeFeed()) {
  const notices: ItemsChange[] = [];
  const statuses: FeedStatus[] = [];
  cleanups.push(feed.onStatusChange((status) => statuses.push(status)));
  const unsubscribe = feed.subscribe((change) => notices.push(change));
  cleanups.push(unsubscribe);
  return { feed, notices, statuses, unsubscribe };
}

const requests = (path: string) =>
  standin.log({ kind: "http", path: `/api/items/events/${path}` }) as HttpLogEntry[];
const sockets = (event: SocketLogEntry["event"]) => standin.log({ kind: "socket", event }) as SocketLogEntry[];

async function live(feed: RemoteChangeFeed): Promise<void> {
  await until("the feed to be live", () => feed.getStatus() === "live");
}

function setHidden(value: boolean): void {
  hidden = value;
  document.dispatchEvent(new Event("visibilitychange"));
}

const ticketsSent = () => sent.filter((path) => path === "/api/items/events/ticket").length;

/** Moves the clock on and answers whether the feed asked for a new ticket by then. */
async function ticketAfter(ms: number): Promise<boolean> {
  const before = ticketsSent();
  await vi.advanceTimersByTimeAsync(ms);
  if (ticketsSent() === before) return false;
  // The request reaches the stand-in before anything else is scripted or reset.
  await until("the ticket request", () => requests("ticket").length >= ticketsSent());
  return true;
}

/** The failures the feed logged, oldest first. */
function failures(): string[] {
  const calls = vi.mocked(console.warn).mock.calls.filter(([context]) => context === "[change feed] attempt failed:");
  return calls.map(([, error]) => (error as Error).message);
}
const lastFailure = () => String(failures().at(-1));

/** Waits for the feed's next failures, then checks when it asks for a ticket again after each. */
async function expectRetriesAfter(delays: number[]): Promise<void> {
  const seen = failures().length;
  for (const [index, delay] of delays.entries()) {
    await until(`failure ${seen + index}`, () => failures().length >= seen + index);
    expect(await ticketAfter(delay - 1), `before ${delay} ms`).toBe(false);
    expect(await ticketAfter(1), `at ${delay} ms`).toBe(true);
  }
}

async function failedWith(message: string): Promise<void> {
  await until(`the failure "${message}"`, () => lastFailure() === message);
}

describe("connecting", () => {
  it("asks for a ticket, authenticates with it, sends one heartbeat and goes live with one reset", async () => {
    const { feed, notices, statuses } = listen();
    await live(feed);
    const [ticket] = requests("ticket");
    expect(ticket!.method).toBe("POST");
    expect(ticket!.headers).toMatchObject({ authorization: `Bearer ${DEFAULT_TOKEN}`, accept: "application/json" });
    const [open] = sockets("open");
    const [frame] = sockets("frame");
    expect(JSON.parse(String(frame!.data))).toEqual({ action: "authenticate", ticket: expect.stringMatching(/^[\w-]{43}$/) });
    const [heartbeat] = requests("heartbeat");
    expect(heartbeat!.json).toEqual({ connectionId: open!.connectionId });
    expect(heartbeat!.headers).toMatchObject({ "content-type": "application/json", accept: "application/json" });
    expect(statuses).toEqual(["connecting", "live"]);
    expect(notices).toEqual([{ kind: "reset" }]);
  });

  type Answer = Omit<ScriptedAnswer, "method" | "path">;
  const REFUSED_SOCKET = "Socket URL must be wss, or ws to a loopback stand-in, on the service's own host and port";
  /** A ticket answer naming a socket on the stand-in's host at a port offset from its own. */
  const named = (host: string, offset: number, ticket = "t".repeat(43), scheme = "ws") => (port: number): Answer => ({
    json: { url: `${scheme}://${host}:${port + offset}/api/items/events`, ticket },
  });
  it.each<[string, Answer | ((port: number) => Answer), string]>([
    ["an error status", { status: 500, json: { error: "no" } }, "Ticket request failed with 500"],
    ["a body that is no JSON", { body: "<html>" }, "Ticket response is malformed"],
    ["an array", { json: [] }, "Ticket response is malformed"],
    ["no ticket field", { json: { url: "ws://127.0.0.1:1/api/items/events" } }, "Ticket response is malformed"],
    ["a URL that is no text", { json: { url: 42, ticket: "t".repeat(43) } }, "Ticket response named no WebSocket URL"],
    // The service client's socket check refuses these before anything is opened.
    ["an http URL", named("127.0.0.1", 0, undefined, "http"), REFUSED_SOCKET],
    ["a socket on another host", named("localhost", 0), REFUSED_SOCKET],
    ["a socket on another port", named("127.0.0.1", 1), REFUSED_SOCKET],
    ["a ticket of 42 characters", named("127.0.0.1", 0, "t".repeat(42)), "Ticket response carried no ticket"],
    ["a ticket with other characters", named("127.0.0.1", 0, `${"t".repeat(42)}+`), "Ticket response carried no ticket"],
    ["no answer", { destroy: true }, "fetch failed"],
  ])("a ticket answer with %s fails the attempt and opens no socket", async (_name, scripted, message) => {
    const answer = typeof scripted === "function" ? scripted(standin.port) : scripted;
    standin.script({ ...answer, method: "POST", path: "/api/items/events/ticket" });
    const { feed } = listen();
    await failedWith(message);
    expect(feed.getStatus()).toBe("down");
    expect(sockets("open")).toEqual([]);
  });

  it.each([
    [0, [500, 1000, 2000, 4000]],
    [0.75, [875, 1750, 3500, 7000]],
  ])("after a bad ticket, with jitter %d, it retries after half the doubling wait and a share of the rest", async (share, delays) => {
    random = share;
    standin.script({ method: "POST", path: "/api/items/events/ticket", times: delays.length, ...named("127.0.0.1", 0, "t".repeat(42))(standin.port) });
    const { feed, statuses } = listen();
    await failedWith("Ticket response carried no ticket");
    await expectRetriesAfter(delays);
    await live(feed);
    expect(new Set(failures())).toEqual(new Set(["Ticket response carried no ticket"]));
    expect(statuses).toEqual(["connecting", "down", "live"]);
  });

  it("doubles the wait up to a minute", async () => {
    random = 0;
    standin.script({ method: "POST", path: "/api/items/events/ticket", times: 9, status: 500 });
    listen();
    await failedWith("Ticket request failed with 500");
    await expectRetriesAfter([500, 1000, 2000, 4000, 8000, 16000, 30000, 30000]);
  });

  it.each([404, 405, 503])("a ticket answered %d waits the minute's cap at once", async (status) => {
    random = 0.5;
    // The retry is refused too: a ticket for it would open a socket as the case ends.
    standin.script({ method: "POST", path: "/api/items/events/ticket", status, times: 2 });
    listen();
    await failedWith(`Ticket request failed with ${status}`);
    expect(await ticketAfter(44_999)).toBe(false);
    expect(await ticketAfter(1)).toBe(true);
  });
});

describe("frames", () => {
  it("hands exactly one reset before the first change, and a reset for every frame it cannot read", async () => {
    const { feed, notices } = listen();
    await live(feed);
    const ids = (count: number) => Array.from({ length: count }, (_, i) => `item-${i}`);
    const frames: Array<[unknown, ItemsChange | null]> = [
      [{ type: "change", change: { kind: "upsert", itemIds: ["a", "b"] } }, { kind: "upsert", itemIds: ["a", "b"] }],
      [{ type: "change", change: { kind: "delete", itemIds: ids(201) } }, { kind: "reset" }],
      [{ type: "change", change: { kind: "moved", itemIds: ["a"] } }, { kind: "reset" }],
      [{ type: "pong" }, null],
      ["not json", { kind: "reset" }],
      ["", { kind: "reset" }],
      [JSON.stringify({ type: "change", change: { kind: "touch", itemIds: ["x".repeat(8_200)] } }), { kind: "reset" }],
      [[], { kind: "reset" }],
      [{ type: 1 }, { kind: "reset" }],
      [{ type: "ready" }, { kind: "reset" }],
      [{ type: "ready", connectionId: "" }, { kind: "reset" }],
      [{ type: "mystery" }, { kind: "reset" }],
      [{ type: "change", change: { kind: "touch", itemIds: ["c"] } }, { kind: "touch", itemIds: ["c"] }],
    ];
    standin.socket({ send: frames.map(([frame]) => frame) });
    // A binary frame is no text, whatever it holds.
    standin.socket({ sendBinary: JSON.stringify({ type: "change", change: { kind: "upsert", itemIds: ["d"] } }) });
    const expected = [...frames.flatMap(([, notice]) => (notice ? [notice] : [])), { kind: "reset" }];
    await until("every frame", () => notices.length === expected.length + 1);
    expect(notices).toEqual([{ kind: "reset" }, ...expected]);
    // Nothing it could not read ended the connection.
    expect(feed.getStatus()).toBe("live");
    expect(sockets("close")).toEqual([]);
  });

  it("a frame of exactly 8,192 characters is still read", async () => {
    const { feed, notices } = listen();
    await live(feed);
    const frame = JSON.stringify({ type: "change", change: { kind: "upsert", itemIds: ["a"] }, pad: "" });
    standin.socket({ send: frame.replace('"pad":""', `"pad":"${"p".repeat(8_192 - frame.length)}"`) });
    await until("the change", () => notices.length === 2);
    expect(notices[1]).toEqual({ kind: "upsert", itemIds: ["a"] });
  });

  it("one listener that throws does not keep the notice from the others", async () => {
    const feed = makeFeed();
    const seen: ItemsChange[] = [];
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    cleanups.push(feed.subscribe(() => {
      throw new Error("listener broke");
    }));
    cleanups.push(feed.subscribe((change) => seen.push(change)));
    await live(feed);
    expect(seen).toEqual([{ kind: "reset" }]);
  });
});

describe("keeping the connection", () => {
  it("sends a heartbeat every 30 s and a ping every 240 s", async () => {
    const { feed } = listen();
    await live(feed);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(requests("heartbeat")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await until("the second heartbeat", () => requests("heartbeat").length === 2);
    await vi.advanceTimersByTimeAsync(210_000);
    await until("the ping and the heartbeats", () => sockets("frame").length === 2 && requests("heartbeat").length === 9);
    const [connection] = sockets("open");
    const heartbeats = requests("heartbeat");
    expect(heartbeats).toHaveLength(9);
    expect(heartbeats.every((entry) => (entry.json as { connectionId: string }).connectionId === connection!.connectionId)).toBe(true);
    expect(JSON.parse(String(sockets("frame")[1]!.data))).toEqual({ action: "ping" });
    // The service's pong changes nothing.
    await pause();
    expect(feed.getStatus()).toBe("live");
  });

  it.each([
    ["an error status", { status: 500 }, "Heartbeat refused with 500"],
    ["no answer", { destroy: true }, "fetch failed"],
  ])("a heartbeat with %s ends the connection and retries", async (_name, answer, message) => {
    const { feed, statuses } = listen();
    await live(feed);
    standin.script({ ...answer, method: "POST", path: "/api/items/events/heartbeat" });
    await vi.advanceTimersByTimeAsync(30_000);
    await failedWith(message);
    expect(statuses).toEqual(["connecting", "live", "down"]);
    await until("the socket to close", () => sockets("close").length === 1);
    expect(sockets("close")[0]).toMatchObject({ code: 1000, reason: "client" });
  });

  it("a stable connection that closes reconnects within a second without going down", async () => {
    random = 0.999;
    const { feed, statuses, notices } = listen();
    await live(feed);
    await vi.advanceTimersByTimeAsync(10_000);
    standin.socket({ close: { code: 1001, reason: "restarting" } });
    await until("the close", () => feed.getStatus() === "connecting");
    expect(await ticketAfter(1_000)).toBe(true);
    await live(feed);
    expect(statuses).toEqual(["connecting", "live", "connecting", "live"]);
    expect(notices).toEqual([{ kind: "reset" }, { kind: "reset" }]);
  });

  it("a connection that closes after 2 s goes down and waits the back-off", async () => {
    const { feed, statuses } = listen();
    await live(feed);
    await vi.advanceTimersByTimeAsync(2_000);
    standin.socket({ close: { code: 1000, reason: "" } });
    await failedWith("Socket closed while live");
    expect(statuses).toEqual(["connecting", "live", "down"]);
    expect(await ticketAfter(499)).toBe(false);
    expect(await ticketAfter(1)).toBe(true);
    await live(feed);
  });

  it("a connection live for 5 s clears the failures: its next failure waits the first step again", async () => {
    standin.script({ method: "POST", path: "/api/items/events/ticket", times: 3, status: 500 });
    const { feed } = listen();
    await failedWith("Ticket request failed with 500");
    await expectRetriesAfter([500, 1000, 2000]);
    await live(feed);
    standin.script({ method: "POST", path: "/api/items/events/heartbeat", status: 500 });
    await vi.advanceTimersByTimeAsync(30_000);
    await failedWith("Heartbeat refused with 500");
    expect(await ticketAfter(499)).toBe(false);
    expect(await ticketAfter(1)).toBe(true);
  });
});

describe("a refused session", () => {
  it.each<[string, () => void]>([
    ["a ticket refused with 401", () => standin.script({ method: "POST", path: "/api/items/events/ticket", status: 401 })],
    ["a heartbeat refused with 401", () => standin.script({ method: "POST", path: "/api/items/events/heartbeat", status: 401 })],
    ["a denied frame", () => standin.socket({ authenticate: "denied" })],
  ])("after %s it waits a minute's cap until a new listener tries again at once", async (_name, refuse) => {
    random = 0;
    refuse();
    const { feed } = listen();
    await until("the refusal", () => feed.getStatus() === "down");
    expect(await ticketAfter(29_999)).toBe(false);
    const seen: ItemsChange[] = [];
    cleanups.push(feed.subscribe((change) => seen.push(change)));
    await live(feed);
    expect(seen).toEqual([{ kind: "reset" }]);
  });

  it("a new listener does not cut short an ordinary back-off", async () => {
    standin.script({ method: "POST", path: "/api/items/events/ticket", status: 500 });
    const { feed } = listen();
    await failedWith("Ticket request failed with 500");
    cleanups.push(feed.subscribe(() => undefined));
    expect(await ticketAfter(499)).toBe(false);
  });
});

describe("listeners and the window", () => {
  it("a hidden window closes the socket with 1000 \"client\"; shown again, it connects with a new ticket", async () => {
    const { feed, statuses } = listen();
    await live(feed);
    setHidden(true);
    expect(feed.getStatus()).toBe("idle");
    await until("the close", () => sockets("close").length === 1);
    expect(sockets("close")[0]).toMatchObject({ code: 1000, reason: "client" });
    // Hidden, nothing is asked for however long it waits.
    expect(await ticketAfter(120_000)).toBe(false);
    setHidden(false);
    await live(feed);
    const tickets = sockets("frame").map((entry) => JSON.parse(String(entry.data)).ticket);
    expect(tickets).toHaveLength(2);
    expect(tickets[0]).not.toBe(tickets[1]);
    expect(statuses).toEqual(["connecting", "live", "idle", "connecting", "live"]);
  });

  it("hidden while the ticket is on its way, it opens no socket", async () => {
    const { feed } = listen();
    setHidden(true);
    await vi.advanceTimersByTimeAsync(10);
    await pause();
    expect(feed.getStatus()).toBe("idle");
    expect(sockets("open")).toEqual([]);
  });

  it("the last listener leaving closes the socket and clears the failures", async () => {
    standin.script({ method: "POST", path: "/api/items/events/ticket", times: 3, status: 500 });
    const first = listen();
    await failedWith("Ticket request failed with 500");
    expect(await ticketAfter(500)).toBe(true);
    first.unsubscribe();
    first.unsubscribe();
    expect(first.feed.getStatus()).toBe("idle");
    // Back from the start: the next failure waits the first step, not the second.
    const second = listen(first.feed);
    await until("the second failure", () => requests("ticket").length === 3);
    await until("down", () => second.feed.getStatus() === "down");
    expect(await ticketAfter(500)).toBe(true);
    await live(second.feed);
    second.unsubscribe();
    await until("the close", () => sockets("close").length === 1);
    expect(sockets("close")[0]).toMatchObject({ code: 1000, reason: "client" });
    expect(await ticketAfter(60_000)).toBe(false);
  });
});

describe("the combined source", () => {
  it("polls every 30 s and on focus while the feed is down, and stops once it is live", async () => {
    random = 0.5;
    standin.script({ method: "POST", path: "/api/items/events/ticket", status: 503 });
    const source = createRemoteChanges(feedService, { random: () => random });
    const heard: Array<ItemsChange | undefined> = [];
    const unsubscribe = source.subscribe((change) => heard.push(change));
    cleanups.push(unsubscribe);
    await failedWith("Ticket request failed with 503");
    await vi.advanceTimersByTimeAsync(29_999);
    expect(heard).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(heard).toEqual([undefined]);
    window.dispatchEvent(new Event("focus"));
    expect(heard).toEqual([undefined, undefined]);
    // The retry after 45 s brings the feed back; its reset is the last the poll's ticks are joined by.
    await vi.advanceTimersByTimeAsync(15_000);
    await until("the reset", () => heard.length === 3);
    expect(heard[2]).toEqual({ kind: "reset" });
    await vi.advanceTimersByTimeAsync(60_000);
    window.dispatchEvent(new Event("focus"));
    expect(heard).toHaveLength(3);
    unsubscribe();
    unsubscribe();
    await until("the close", () => sockets("close").length === 1);
  });
});
