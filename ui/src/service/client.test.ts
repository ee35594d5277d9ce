// The service client against the stand-in service on a real socket: base
// URL and client identity checks, which requests carry the token and the
// client's headers, how queries and bodies go out, the error mapping, and
// which sockets it opens.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startStandin, type HttpLogEntry, type SocketLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import {
  createServiceClient,
  HttpRequestError,
  logRequestFailure,
  NetworkError,
  pathSegment,
  PathSegmentError,
  socketURLAllowed,
  type RequestFailure,
  type ServiceClientOptions,
} from "./client";

let standin: Standin;
let elsewhere: Standin;

beforeAll(async () => {
  [standin, elsewhere] = await Promise.all([startStandin(), startStandin()]);
});
afterAll(async () => {
  await Promise.all([standin.close(), elsewhere.close()]);
});
beforeEach(() => {
  standin.reset();
  elsewhere.reset();
  // The sync routes answer only sessions the stand-in knows.
  for (const token of ["token-1", "after-sign-in", "from-the-vault"]) standin.issueToken(token);
});

function client(options: Partial<ServiceClientOptions> = {}) {
  return createServiceClient({
    baseURL: standin.url,
    getToken: () => "token-1",
    clientInfo: "desktop/0.0.27",
    ...options,
  });
}

function lastRequest(server: Standin = standin): HttpLogEntry {
  const entries = server.log({ kind: "http" }) as HttpLogEntry[];
  const entry = entries[entries.length - 1];
  if (!entry) throw new Error("The stand-in saw no request");
  return entry;
}

describe("building the client", () => {
  it.each([
    ["https://app.example", "https://app.example"],
    ["https://app.example/", "https://app.example"],
    ["https://app.example/base//", "https://app.example/base"],
    ["http://127.0.0.1:8080/", "http://127.0.0.1:8080"],
  ])("normalises the base %s", (base, normalised) => {
    const built = createServiceClient({ baseURL: base });
    expect(built.baseURL).toBe(normalised);
    expect(built.url("/sync/pull")).toBe(`${normalised}/api/sync/pull`);
  });

  it.each([
    ["app.example", "API base URL must be an absolute URL: app.example"],
    ["", "API base URL must be an absolute URL: "],
    ["ftp://app.example", "API base URL must use http or https: ftp://app.example"],
    ["https://user:secret@app.example", "API base URL must not contain credentials"],
    ["https://app.example/?a=1", "API base URL must not contain a query or fragment: https://app.example/?a=1"],
    ["https://app.example/?", "API base URL must not contain a query or fragment: https://app.example/?"],
    ["https://app.example/#top", "API base URL must not contain a query or fragment: https://app.example/#top"],
    ["https://app.example/a%2Fb", "API base URL path must not contain encoded or backslash separators: https://app.example/a%2Fb"],
    ["https://app.example/a%5cb", "API base URL path must not contain encoded or backslash separators: https://app.example/a%5cb"],
    ["https://app.example\\base", "API base URL path must not contain encoded or backslash separators: https://app.example\\base"],
  ])("refuses the base %s", (base, message) => {
    expect(() => createServiceClient({ baseURL: base })).toThrow(new Error(message));
  });

  it.each([
    ["desktop/0.0.27", true],
    ["web/1", true],
    ["cli/1.2.3-beta_4", true],
    ["mcp/x", true],
    [`desktop/${"9".repeat(48)}`, true],
    [`desktop/${"9".repeat(49)}`, false],
    ["desktop/", false],
    ["desktop", false],
    ["phone/1", false],
    ["desktop/1 2", false],
    ["desktop/1/2", false],
  ])("client identity %s is accepted: %s", (clientInfo, accepted) => {
    const build = () => createServiceClient({ baseURL: "https://app.example", clientInfo });
    if (accepted) expect(build).not.toThrow();
    else expect(build).toThrow(new Error(`Invalid client info: ${clientInfo}`));
  });
});

describe("headers", () => {
  type Send = (c: ReturnType<typeof client>) => Promise<unknown>;
  const cases: Array<[string, Send, { auth: boolean; sharing: boolean; identity: boolean }]> = [
    ["a sync push", (c) => c.post("sync/push", { json: { items: [], collections: [] } }), { auth: true, sharing: false, identity: true }],
    ["a sync pull", (c) => c.get("/sync/pull"), { auth: true, sharing: false, identity: true }],
    ["a collection", (c) => c.post("collections", { json: { name: "A" } }), { auth: true, sharing: true, identity: true }],
    ["the API root itself", (c) => c.fetch(standin.api), { auth: true, sharing: true, identity: true }],
    ["a URL under the base but outside the API root", (c) => c.fetch(`${standin.url}/storage/i/a`, { method: "PUT", body: "x" }), { auth: true, sharing: false, identity: false }],
    ["a path that only begins like the API root", (c) => c.fetch(`${standin.url}/apix/sync`), { auth: true, sharing: false, identity: false }],
  ];

  it.each(cases)("%s", async (_name, send, expected) => {
    await send(client()).catch(() => undefined);
    const { headers } = lastRequest();
    expect(headers.authorization).toBe(expected.auth ? "Bearer token-1" : undefined);
    expect(headers["x-tessaron-sharing"]).toBe(expected.sharing ? "1" : undefined);
    expect(headers["x-tessaron-client"]).toBe(expected.identity ? "desktop/0.0.27" : undefined);
  });

  it("sends no token to another origin, even to the same host on another port", async () => {
    await client().fetch(`${elsewhere.api}/collections`, { method: "POST" });
    const { headers } = lastRequest(elsewhere);
    expect(headers.authorization).toBeUndefined();
    expect(headers["x-tessaron-sharing"]).toBeUndefined();
    expect(headers["x-tessaron-client"]).toBeUndefined();
  });

  it.each([
    ["/tenant", true],
    ["/tenant/", true],
    ["/tenant/api/sync/pull", true],
    ["/tenantx", false],
    ["/other/tenant", false],
    ["/tenant/a%2Fb", false],
    ["/tenant/a%5Cb", false],
  ])("with the base path /tenant, %s carries the token: %s", async (path, carries) => {
    const scoped = client({ baseURL: `${standin.url}/tenant/` });
    await scoped.fetch(`${standin.url}${path}`);
    expect(lastRequest().headers.authorization).toBe(carries ? "Bearer token-1" : undefined);
  });

  it("reads the token as each request is sent and sends none while signed out", async () => {
    let token: string | null = null;
    const c = client({ getToken: () => token });
    await c.get("sync/pull").catch(() => undefined);
    expect(lastRequest().headers.authorization).toBeUndefined();
    token = "after-sign-in";
    await c.get("sync/pull");
    expect(lastRequest().headers.authorization).toBe("Bearer after-sign-in");
    const asynchronous = client({ getToken: async () => "from-the-vault" });
    await asynchronous.get("sync/pull");
    expect(lastRequest().headers.authorization).toBe("Bearer from-the-vault");
  });

  it("sends no identity header when the client has none, and keeps the caller's headers", async () => {
    const c = createServiceClient({ baseURL: standin.url });
    await c.get("check-updates", { headers: { "X-Extra": "yes" } });
    const { headers } = lastRequest();
    expect(headers["x-tessaron-client"]).toBeUndefined();
    expect(headers["x-tessaron-sharing"]).toBe("1");
    expect(headers["x-extra"]).toBe("yes");
  });
});

describe("ids as path segments", () => {
  it.each([
    ["a plain id", "u-olive", "u-olive"],
    ["spaces and reserved characters, encoded", "a b?#%", "a%20b%3F%23%25"],
    ["an encoded slash as text stays text", "a%2Fb", "a%252Fb"],
  ])("%s", (_name, id, segment) => {
    expect(pathSegment(id)).toBe(segment);
  });

  it.each(["u/2 x", "a\\b"])("refuses %s, which would take the token off the request", (id) => {
    expect(() => pathSegment(id)).toThrow(PathSegmentError);
  });
});

describe("requests", () => {
  it("sends the query: undefined values left out, arrays one parameter per element, values as text", async () => {
    await client().get("sync/pull", {
      searchParams: { since: "0", limit: 500, tag: ["a", "b c"], missing: undefined, on: true, none: null },
    });
    expect(lastRequest().search).toBe("?since=0&limit=500&tag=a&tag=b+c&on=true&none=null");
  });

  it("sends JSON with its content type, and a raw body as it is", async () => {
    await client().post("sync/push", { json: { items: [{ id: "i" }], collections: [] } });
    let request = lastRequest();
    expect(request.method).toBe("POST");
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.json).toEqual({ items: [{ id: "i" }], collections: [] });

    // Answered here whatever the account's AI consent.
    standin.script({ method: "POST", path: "/api/screenshot/ocr", json: { item: null } });
    await client().post("screenshot/ocr", { body: new Uint8Array([137, 80, 78, 71]), headers: { "Content-Type": "image/png" } });
    request = lastRequest();
    expect(request.headers["content-type"]).toBe("image/png");
    expect(request.path).toBe("/api/screenshot/ocr");
  });

  it.each([
    ["GET", (c: ReturnType<typeof client>) => c.get("collections/c1")],
    ["PUT", (c: ReturnType<typeof client>) => c.put("collections/c1")],
    ["PATCH", (c: ReturnType<typeof client>) => c.patch("collections/c1")],
    ["DELETE", (c: ReturnType<typeof client>) => c.delete("collections/c1", { searchParams: { sharing: "1" } })],
  ])("%s goes to the path under the API root", async (method, send) => {
    await send(client()).catch(() => undefined);
    expect(lastRequest()).toMatchObject({ method, path: "/api/collections/c1" });
  });

  it("answers the parsed body, and no value for an empty success", async () => {
    const c = client();
    expect(await c.get("sync/pull", { searchParams: { since: "7" } })).toMatchObject({ next: "7", hasMore: false });
    standin.script([
      { method: "POST", path: "/api/items/events/heartbeat", status: 204 },
      { method: "POST", path: "/api/bug-report", status: 200, body: "" },
    ]);
    await expect(c.post("items/events/heartbeat", { json: { connectionId: "x" } })).resolves.toBeUndefined();
    await expect(c.post("bug-report", { json: { title: "t", description: "d" } })).resolves.toBeUndefined();
  });

  it("fails a success whose body is not JSON, and reports it", async () => {
    const failures: RequestFailure[] = [];
    standin.script({ method: "GET", path: "/api/check-updates", status: 200, body: "<html>" });
    await expect(client({ onRequestFailed: (f) => failures.push(f) }).get("check-updates")).rejects.toThrow(SyntaxError);
    expect(failures).toMatchObject([{ method: "GET", path: "/api/check-updates", status: 200 }]);
  });

  it("downloads an asset's bytes, and names the status of a failed download", async () => {
    const failures: RequestFailure[] = [];
    const c = client({ onRequestFailed: (f) => failures.push(f) });
    standin.issueToken("token-1");
    await c.fetch(`${standin.url}/storage/item-1/asset-1`, {
      method: "PUT",
      body: new Uint8Array([1, 2, 3, 250]),
      headers: { "Content-Type": "image/png" },
    });
    const blob = await c.fetchAssetBytes("item-1", "asset-1");
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3, 250]));
    expect(lastRequest().query).toEqual({ itemId: "item-1", assetId: "asset-1" });

    const missing = c.fetchAssetBytes("item-1", "nope");
    await expect(missing).rejects.toBeInstanceOf(HttpRequestError);
    await expect(missing).rejects.toMatchObject({ status: 404, message: "Asset download failed (404)" });
    expect(failures).toEqual([
      { method: "GET", path: "/api/items/assets/content", status: 404, message: "Asset download failed (404)" },
    ]);
  });

  it.each([
    ["", "URL is required"],
    ["/api/sync/pull", "Request URL must be an absolute URL: /api/sync/pull"],
    ["ftp://127.0.0.1/x", "Request URL must use http or https: ftp://127.0.0.1/x"],
    ["http://user:pw@127.0.0.1/x", "Request URL must not contain credentials"],
  ])("refuses the request URL %j", async (url, message) => {
    await expect(client().fetch(url)).rejects.toThrow(new Error(message));
    expect(standin.log()).toEqual([]);
  });
});

describe("failures", () => {
  it.each([
    [{ status: 409, json: { error: "x" } }, 409, "x"],
    [{ status: 500 }, 500, "An error occurred"],
    [{ status: 400, json: { error: "" } }, 400, "An error occurred"],
    [{ status: 404, json: { error: 5 } }, 404, "An error occurred"],
    [{ status: 502, body: "<html>Bad gateway</html>" }, 502, "An error occurred"],
    [{ status: 401, json: { message: "expired" } }, 401, "An error occurred"],
  ])("an error answer %j fails with HttpRequestError %i %j, reported once", async (answer, status, message) => {
    const failures: RequestFailure[] = [];
    standin.script({ method: "POST", path: "/api/collections", ...answer });
    const request = client({ onRequestFailed: (f) => failures.push(f) }).post("collections", {
      json: {},
      searchParams: { sharing: "1" },
    });
    await expect(request).rejects.toBeInstanceOf(HttpRequestError);
    await expect(request).rejects.toMatchObject({ name: "HttpRequestError", status, message });
    expect(failures).toEqual([{ method: "POST", path: "/api/collections", status, message }]);
  });

  it.each([
    ["a dropped connection", () => standin.script({ method: "GET", path: "/api/sync/pull", destroy: true })],
    ["a refused connection", () => undefined],
  ])("%s fails with a network error without a status", async (name, arrange) => {
    arrange();
    const failures: RequestFailure[] = [];
    const base = name === "a refused connection" ? "http://127.0.0.1:1" : standin.url;
    const request = client({ baseURL: base, onRequestFailed: (f) => failures.push(f) }).get("sync/pull");
    await expect(request).rejects.toBeInstanceOf(NetworkError);
    const error = (await request.catch((e: unknown) => e)) as NetworkError;
    expect(error).not.toHaveProperty("status");
    expect(failures).toHaveLength(1);
    expect(failures[0]).toMatchObject({ method: "GET", path: "/api/sync/pull" });
    expect(failures[0]).not.toHaveProperty("status");
  });

  it("a cancelled request fails with the cancellation and is not reported", async () => {
    const failures: RequestFailure[] = [];
    standin.script({ method: "GET", path: "/api/sync/pull", delayMs: 2000, json: {} });
    const controller = new AbortController();
    const request = client({ onRequestFailed: (f) => failures.push(f) }).get("sync/pull", { signal: controller.signal });
    setTimeout(() => controller.abort(), 20);
    await expect(request).rejects.toMatchObject({ name: "AbortError" });
    expect(failures).toEqual([]);
  });

  it("a failing failure handler is logged and the caller still gets the error", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    standin.script({ method: "GET", path: "/api/check-updates", status: 503, json: { error: "down" } });
    const c = client({
      onRequestFailed: () => {
        throw new Error("handler broke");
      },
    });
    await expect(c.get("check-updates")).rejects.toMatchObject({ status: 503, message: "down" });
    expect(error).toHaveBeenCalledWith("onRequestFailed threw:", expect.objectContaining({ message: "handler broke" }));
  });

  it.each([
    [{ method: "POST", path: "/api/sync/push", status: 413, message: "Too large" }, "[api] POST /api/sync/push failed (413): Too large"],
    [{ method: "GET", path: "/api/sync/pull", message: "Failed to fetch" }, "[api] GET /api/sync/pull failed: Failed to fetch"],
  ])("the desktop interface logs %j as one warning", (failure, text) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    logRequestFailure(failure);
    expect(warn).toHaveBeenCalledWith(text);
  });
});

describe("sockets", () => {
  it.each([
    ["wss on the service's host", "https://app.example", "wss://app.example/api/items/events", true],
    ["wss with the service's port", "https://app.example:8443", "wss://app.example:8443/feed?x=1", true],
    ["wss under a base path", "https://app.example/tenant", "wss://app.example/api/items/events", true],
    ["ws to a TLS service", "https://app.example", "ws://app.example/api/items/events", false],
    ["wss on another host", "https://app.example", "wss://elsewhere.example/api/items/events", false],
    ["wss on a sub-host", "https://app.example", "wss://feed.app.example/api/items/events", false],
    ["wss on another port", "https://app.example", "wss://app.example:444/api/items/events", false],
    ["credentials", "https://app.example", "wss://user:pw@app.example/api/items/events", false],
    ["a fragment", "https://app.example", "wss://app.example/api/items/events#x", false],
    ["https", "https://app.example", "https://app.example/api/items/events", false],
    ["ws on a loopback stand-in", "http://127.0.0.1:4000", "ws://127.0.0.1:4000/api/items/events", true],
    ["wss on a loopback stand-in", "http://127.0.0.1:4000", "wss://127.0.0.1:4000/api/items/events", false],
    ["ws to a plain-HTTP service elsewhere", "http://app.example", "ws://app.example/api/items/events", false],
    ["not a URL", "https://app.example", "events", false],
  ])("%s: %s", (_name, base, url, allowed) => {
    expect(socketURLAllowed(url, createServiceClient({ baseURL: base }).baseURL)).toBe(allowed);
  });

  const opened = () => standin.log({ kind: "socket", event: "open" }) as SocketLogEntry[];

  it("opens a socket to the service's own host", async () => {
    const socket = client().openSocket(`ws://127.0.0.1:${standin.port}/api/items/events`);
    await vi.waitFor(() => expect(opened()).toHaveLength(1), { timeout: 5_000 });
    socket.close();
  });

  it.each([
    ["another port", () => `ws://127.0.0.1:${elsewhere.port}/api/items/events`],
    ["another host name", () => `ws://localhost:${standin.port}/api/items/events`],
  ])("refuses a socket to %s before it connects", async (_name, url) => {
    expect(() => client().openSocket(url())).toThrow(
      new Error("Socket URL must be wss, or ws to a loopback stand-in, on the service's own host and port"),
    );
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(elsewhere.log({ kind: "socket" })).toEqual([]);
    expect(standin.log({ kind: "socket" })).toEqual([]);
  });
});
