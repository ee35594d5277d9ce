import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AssetUploadsPort } from "./contract";
import { uploadPolicy } from "./storage-url";
import type { UploadTicket } from "./native";
import { checkTicket, createUploadPipeline, retryDelay, UploadError, uploadErrorFrom, type UploadJob } from "./upload";

const policy = uploadPolicy("tessaron-assets", "us-east-1", ".amazonaws.com");
const good: UploadTicket = {
  strategy: "put",
  method: "PUT",
  url: "https://tessaron-assets.s3.amazonaws.com/u1/item1/a1",
  contentType: "image/png",
  headers: { "if-none-match": "*", "content-length": "10" },
  maxBytes: 10,
};

describe("upload errors", () => {
  it.each([
    ["denied", "denied", "Upload refused by policy"],
    ["too_large", "too_large", "Upload is larger than allowed"],
    ["network", "network", "Upload failed: could not reach the server"],
    ["aborted", "aborted", "Upload was aborted"],
    ["unsupported_source", "unsupported_source", "Upload source is unavailable"],
    ["status:503", "status:503", "Upload failed with HTTP status 503"],
    ["status:4", "status:4", "Upload failed with HTTP status 4"],
    ["status:5034", "denied", "Upload refused by policy"],
    ["status:", "denied", "Upload refused by policy"],
    ["status: 503", "denied", "Upload refused by policy"],
    ["Network", "denied", "Upload refused by policy"],
    [{ kind: "network" }, "denied", "Upload refused by policy"],
  ])("the rejection %j is %s", (rejection, code, message) => {
    const error = uploadErrorFrom(rejection);
    expect([error.code, error.message]).toEqual([code, message]);
  });
});

describe("ticket check", () => {
  const refused: Array<[string, Partial<UploadTicket>]> = [
    ["another strategy", { strategy: "post" as never }],
    ["another method", { method: "POST" as never }],
    ["a fractional size", { maxBytes: 1.5 }],
    ["a negative size", { maxBytes: -1 }],
    ["a size past exact integers", { maxBytes: Number.MAX_SAFE_INTEGER + 1 }],
    ["a URL that does not parse", { url: "not a url" }],
    ["plain http", { url: "http://tessaron-assets.s3.amazonaws.com/k" }],
    ["an explicit port", { url: "https://tessaron-assets.s3.amazonaws.com:8443/k" }],
    ["a user name", { url: "https://me@tessaron-assets.s3.amazonaws.com/k" }],
    ["a password", { url: "https://:pw@tessaron-assets.s3.amazonaws.com/k" }],
    ["another bucket", { url: "https://other-bucket.s3.amazonaws.com/k" }],
    ["more than the policy allows", { maxBytes: 8_388_609, headers: {} }],
    ["an empty content type", { contentType: "" }],
    ["a content type with a line break", { contentType: "image/png\r\nx-evil: 1" }],
    ["a header outside the list", { headers: { "x-amz-acl": "public-read" } }],
    ["a header value with a line break", { headers: { "if-none-match": "*\n" } }],
    ["a content length that differs", { headers: { "content-length": "11" } }],
    ["a content length with a sign", { headers: { "content-length": "+10" } }],
    ["if-none-match other than *", { headers: { "if-none-match": "etag" } }],
    ["the same header twice in two spellings", { headers: { "Content-Length": "10", "content-length": "10" } }],
  ];
  it.each(refused)("refuses %s as denied", (_name, change) => {
    expect(() => checkTicket({ ...good, ...change }, policy)).toThrow(new UploadError("denied"));
  });

  it.each([
    ["the ticket as issued", {}],
    ["the default port written out", { url: "https://tessaron-assets.s3.amazonaws.com:443/k" }],
    ["no headers", { headers: {} }],
    ["upper-case header names", { headers: { "If-None-Match": "*", "Content-Length": "10" } }],
    ["the largest asset", { maxBytes: 8_388_608, headers: {} }],
    ["an empty asset", { maxBytes: 0, headers: { "content-length": "0" } }],
  ])("accepts %s", (_name, change) => {
    expect(() => checkTicket({ ...good, ...change }, policy)).not.toThrow();
  });
});

// A transport whose every put waits until the test answers it.
function controlledTransport() {
  const pending: Array<{ ticket: UploadTicket; signal: AbortSignal | undefined; resolve: (v: { byteLength: number }) => void; reject: (e: unknown) => void }> = [];
  const started: string[] = [];
  const transport: AssetUploadsPort = {
    describe: async () => ({ byteLength: 0 }),
    put(ticket, _source, signal) {
      started.push(ticket.url.split("/").pop()!);
      return new Promise((resolve, reject) => {
        const entry = { ticket, signal, resolve, reject };
        pending.push(entry);
        signal?.addEventListener(
          "abort",
          () => {
            if (pending.includes(entry)) pending.splice(pending.indexOf(entry), 1);
            reject(new UploadError("aborted"));
          },
          { once: true },
        );
      });
    },
  };
  const take = (name: string) => {
    const index = pending.findIndex((p) => p.ticket.url.endsWith(`/${name}`));
    if (index < 0) throw new Error(`${name} is not running`);
    return pending.splice(index, 1)[0]!;
  };
  return {
    transport,
    started,
    running: () => pending.map((p) => p.ticket.url.split("/").pop()),
    succeed: (name: string, byteLength = 1) => take(name).resolve({ byteLength }),
    failWith: (name: string, error: unknown) => take(name).reject(error),
  };
}

const job = (name: string): UploadJob => ({
  ticket: { ...good, url: `https://tessaron-assets.s3.amazonaws.com/u1/${name}`, headers: {} },
  source: { kind: "handle", handle: `item:item1/${name}` },
});
const jobs = (...names: string[]) => names.map(job);

async function flush() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

describe("upload schedule", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs at most four at a time, in ticket order, and answers in ticket order", async () => {
    const t = controlledTransport();
    const batch = createUploadPipeline(t.transport, policy).uploadAll(jobs("a", "b", "c", "d", "e", "f"));
    await flush();
    expect(t.running()).toEqual(["a", "b", "c", "d"]);
    t.succeed("c", 3);
    await flush();
    expect(t.running()).toEqual(["a", "b", "d", "e"]);
    t.succeed("e", 5);
    t.succeed("b", 2);
    await flush();
    expect(t.started).toEqual(["a", "b", "c", "d", "e", "f"]);
    t.succeed("f", 6);
    t.succeed("d", 4);
    t.succeed("a", 1);
    expect(await batch).toEqual([1, 2, 3, 4, 5, 6].map((byteLength) => ({ byteLength })));
  });

  it.each([
    ["network", true, new UploadError("network")],
    ["408", true, new UploadError("status", 408)],
    ["429", true, new UploadError("status", 429)],
    ["500", true, new UploadError("status", 500)],
    ["599", true, new UploadError("status", 599)],
    ["404", false, new UploadError("status", 404)],
    ["600", false, new UploadError("status", 600)],
    ["too_large", false, new UploadError("too_large")],
  ] as const)("a failure of %s is retried: %s", async (_name, retried, error) => {
    const t = controlledTransport();
    const batch = createUploadPipeline(t.transport, policy, { random: () => 0.999 }).uploadAll(jobs("a"));
    batch.catch(() => undefined);
    await flush();
    t.failWith("a", error);
    await flush();
    await vi.advanceTimersByTimeAsync(500);
    if (retried) {
      expect(t.started).toEqual(["a", "a"]);
      t.succeed("a", 7);
      expect(await batch).toEqual([{ byteLength: 7 }]);
    } else {
      expect(t.started).toEqual(["a"]);
      await expect(batch).rejects.toBe(error);
    }
  });

  it("waits a jittered 250-500 ms, then 500-1000 ms, and gives up after three attempts", async () => {
    expect([1, 2, 3, 4, 5].map(retryDelay)).toEqual([500, 1000, 2000, 4000, 4000]);
    for (const [random, firstWait, secondWait] of [
      [0, 250, 500],
      [0.5, 375, 750],
    ] as const) {
      const t = controlledTransport();
      const batch = createUploadPipeline(t.transport, policy, { random: () => random }).uploadAll(jobs("a"));
      const outcome = batch.catch((e: unknown) => e);
      await flush();
      t.failWith("a", new UploadError("network"));
      await vi.advanceTimersByTimeAsync(firstWait - 1);
      expect(t.started).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(t.started).toHaveLength(2);
      t.failWith("a", new UploadError("status", 503));
      await vi.advanceTimersByTimeAsync(secondWait - 1);
      expect(t.started).toHaveLength(2);
      await vi.advanceTimersByTimeAsync(1);
      expect(t.started).toHaveLength(3);
      const third = new UploadError("status", 502);
      t.failWith("a", third);
      await vi.advanceTimersByTimeAsync(10_000);
      expect(t.started).toHaveLength(3);
      expect(await outcome).toBe(third);
    }
  });

  it("a final failure aborts the siblings and starts nothing more", async () => {
    const t = controlledTransport();
    const batch = createUploadPipeline(t.transport, policy).uploadAll(jobs("a", "b", "c", "d", "e"));
    const outcome = batch.catch((e: unknown) => e);
    await flush();
    const refused = new UploadError("too_large");
    t.failWith("b", refused);
    await flush();
    expect(await outcome).toBe(refused);
    expect(t.running()).toEqual([]);
    expect(t.started).toEqual(["a", "b", "c", "d"]);
  });

  it("an error that is not an upload error fails the batch without aborting the others", async () => {
    const t = controlledTransport();
    const batch = createUploadPipeline(t.transport, policy).uploadAll(jobs("a", "b", "c", "d", "e"));
    const outcome = batch.catch((e: unknown) => e);
    await flush();
    const bug = new TypeError("undefined is not a function");
    t.failWith("a", bug);
    await flush();
    expect(await outcome).toBe(bug);
    expect(t.running()).toEqual(["b", "c", "d"]);
    expect(t.started).toEqual(["a", "b", "c", "d"]);
    t.succeed("b");
    await flush();
    expect(t.started).toEqual(["a", "b", "c", "d"]);
  });

  it("the caller's abort reaches running uploads and a waiting retry", async () => {
    const t = controlledTransport();
    const caller = new AbortController();
    const batch = createUploadPipeline(t.transport, policy).uploadAll(jobs("a", "b"), caller.signal);
    const outcome = batch.catch((e: unknown) => e);
    await flush();
    t.failWith("a", new UploadError("network"));
    await flush();
    caller.abort();
    await flush();
    expect(await outcome).toMatchObject({ kind: "aborted" });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.started).toEqual(["a", "b"]);
  });

  it("one bad ticket uploads nothing", async () => {
    const t = controlledTransport();
    const bad = job("c");
    bad.ticket = { ...bad.ticket, headers: { "if-none-match": "W/etag" } };
    await expect(createUploadPipeline(t.transport, policy).uploadAll([job("a"), job("b"), bad])).rejects.toMatchObject({ kind: "denied" });
    expect(t.started).toEqual([]);
  });

  it("an aborted caller signal fails every upload before it starts", async () => {
    const t = controlledTransport();
    const caller = new AbortController();
    caller.abort();
    await expect(createUploadPipeline(t.transport, policy).uploadAll(jobs("a"), caller.signal)).rejects.toMatchObject({ kind: "aborted" });
    expect(t.started).toEqual([]);
    expect(await createUploadPipeline(t.transport, policy).uploadAll([])).toEqual([]);
  });
});
