// The upload step before a push, against the stand-in service over real
// HTTP and the real upload pipeline over a recording transport: sizes from
// the descriptor or the kept file, tickets only for what the service does
// not hold, a 412 counted as stored, and the failures that stop it before
// anything is sent.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../../../tools/service-standin/index.js";
import type { AssetUploadsPort } from "../../host/contract";
import type { UploadSource, UploadTicket } from "../../host/native";
import { uploadPolicy } from "../../host/storage-url";
import { createUploadPipeline, UploadError } from "../../host/upload";
import { createServiceClient } from "../../service/client";
import { createUploadStep, storedCountsAsUploaded } from "./upload-step";

const STORAGE = "https://tessaron-assets.s3.us-east-1.amazonaws.com";
const policy = uploadPolicy("tessaron-assets", "us-east-1", ".amazonaws.com");

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(() => {
  standin.reset();
  standin.setStorageBase(STORAGE);
});

/** A transport that records each upload and answers from `answers` by asset handle (success by default). */
function transport(sizes: Record<string, number> = {}, answers: Record<string, UploadError> = {}) {
  const puts: Array<{ ticket: UploadTicket; source: UploadSource }> = [];
  const port: AssetUploadsPort = {
    async describe(source) {
      const size = sizes[source.handle];
      if (size === undefined) throw new UploadError("unsupported_source");
      return { byteLength: size };
    },
    async put(ticket, source) {
      puts.push({ ticket, source });
      const failure = answers[source.handle];
      if (failure) throw failure;
      return { byteLength: ticket.maxBytes };
    },
  };
  return { port, puts };
}

function step(port: AssetUploadsPort) {
  const service = createServiceClient({ baseURL: standin.url, getToken: () => DEFAULT_TOKEN });
  return createUploadStep({ service, transport: port, pipeline: createUploadPipeline(storedCountsAsUploaded(port), policy) });
}

const source = (itemId: string, assetId: string): UploadSource => ({ kind: "handle", handle: `item:${itemId}/${assetId}` });
const ticketRequests = () => (standin.log({ path: "/api/items/assets" }) as HttpLogEntry[]).map((entry) => entry.json);

describe("the upload step", () => {
  it("sizes unknown assets from the kept file, asks for tickets and uploads each asset with its exact length", async () => {
    const { port, puts } = transport({ "item:i1/shot": 42 });
    await step(port)("i1", [
      { asset: { id: "shot", kind: "preview", contentType: "image/png" }, source: source("i1", "shot") },
      { asset: { id: "f1", kind: "native", contentType: "application/octet-stream", byteLength: 7 }, source: source("i1", "f1") },
    ]);
    expect(ticketRequests()).toEqual([
      {
        itemId: "i1",
        assets: [
          { id: "shot", kind: "preview", contentType: "image/png", byteLength: 42 },
          { id: "f1", kind: "native", contentType: "application/octet-stream", byteLength: 7 },
        ],
      },
    ]);
    expect(puts).toEqual([
      {
        ticket: {
          strategy: "put",
          method: "PUT",
          url: `${STORAGE}/i1/shot`,
          contentType: "image/png",
          headers: { "if-none-match": "*", "content-length": "42" },
          maxBytes: 42,
        },
        source: source("i1", "shot"),
      },
      expect.objectContaining({ ticket: expect.objectContaining({ url: `${STORAGE}/i1/f1`, maxBytes: 7 }) }),
    ]);
  });

  it("uploads nothing the service lists as committed, and counts an object storage already holds (412) as uploaded", async () => {
    standin.script({
      method: "POST",
      path: "/api/items/assets",
      json: {
        uploads: [
          { assetId: "a", url: `${STORAGE}/i1/a`, contentType: "text/plain", headers: {} },
          { assetId: "b", url: `${STORAGE}/i1/b`, contentType: "text/plain", headers: { "if-none-match": "*" } },
        ],
        committed: ["a"],
      },
    });
    const { port, puts } = transport({}, { "item:i1/b": new UploadError("status", 412) });
    const asset = (id: string) => ({ asset: { id, kind: "native", contentType: "text/plain", byteLength: 3 }, source: source("i1", id) });
    await step(port)("i1", [asset("a"), asset("b")]);
    expect(puts.map((put) => put.source.handle)).toEqual(["item:i1/b"]);
  });

  it.each([
    [
      "an asset above 8 MiB, before any ticket is asked for",
      { byteLength: 8_388_609 },
      undefined,
      { name: "UploadError", kind: "too_large" },
      0,
    ],
    [
      "a ticket the upload policy refuses, before any upload",
      { byteLength: 3 },
      { uploads: [{ assetId: "a", url: `${STORAGE}/i1/a`, contentType: "text/plain", headers: { "if-none-match": "etag" } }] },
      { name: "UploadError", kind: "denied" },
      1,
    ],
    [
      "a ticket for an asset that was not asked for",
      { byteLength: 3 },
      { uploads: [{ assetId: "other", url: `${STORAGE}/i1/other`, contentType: "text/plain", headers: {} }] },
      { message: "Missing local clipboard asset other" },
      1,
    ],
    ["a malformed ticket answer", { byteLength: 3 }, { uploads: [{ assetId: "a" }] }, { message: "Upload ticket answer is malformed" }, 1],
  ])("fails on %s", async (_name, size, answer, failure, ticketAsks) => {
    if (answer) standin.script({ method: "POST", path: "/api/items/assets", json: answer });
    const { port, puts } = transport();
    await expect(
      step(port)("i1", [{ asset: { id: "a", kind: "native", contentType: "text/plain", ...size }, source: source("i1", "a") }]),
    ).rejects.toMatchObject(failure);
    expect(ticketRequests()).toHaveLength(ticketAsks);
    expect(puts).toEqual([]);
  });
});
