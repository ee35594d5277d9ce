// The upload transport of the desktop host on the real core: the length of a
// kept file, an upload to the object-store stand-in (in a build whose
// uploads tests may route; TESSARON_TEST_HOOKS says so), and the native
// refusals as the upload errors the sync engine reads.
import { spawn, type ChildProcess } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TessaronHost } from "../../src/host/contract";
import type { InvokeChannel } from "../invoke-channel";
import { desktopHostOver, keepAsset, REPOSITORY, startTool } from "./support";

const app = JSON.parse(readFileSync(join(REPOSITORY, "config/app.json"), "utf8")) as {
  settings: { assetBucket: string; assetRegion: string; assetServiceDomain: string };
};
const { assetBucket, assetRegion, assetServiceDomain } = app.settings;
const STORAGE_HOST = `${assetBucket}.s3.${assetRegion}${assetServiceDomain}`;
const STAND_IN = join(REPOSITORY, "libs/test-support/object-store/stand_in.py");
const routed = /^(1|on|yes|true)$/i.test(process.env.TESSARON_TEST_HOOKS ?? "");
if (!routed) console.log("NOTE: TESSARON_TEST_HOOKS is off: the upload is checked for its refusals only");

/** The object-store stand-in, spoken to in JSON lines. */
class ObjectStore {
  private readonly lines: string[] = [];
  private waiting: ((line: string) => void) | null = null;
  private constructor(private readonly child: ChildProcess) {
    createInterface({ input: child.stdout! }).on("line", (line) => {
      if (this.waiting) {
        const wake = this.waiting;
        this.waiting = null;
        wake(line);
      } else this.lines.push(line);
    });
  }
  static async start(): Promise<{ store: ObjectStore; port: number; ca: string }> {
    const child = spawn("python3", [STAND_IN, "--domain", assetServiceDomain], { stdio: ["pipe", "pipe", "ignore"] });
    const store = new ObjectStore(child);
    const { port, ca } = JSON.parse(await store.next()) as { port: number; ca: string };
    return { store, port, ca };
  }
  private next(): Promise<string> {
    const line = this.lines.shift();
    if (line !== undefined) return Promise.resolve(line);
    return new Promise((resolve) => (this.waiting = resolve));
  }
  async ask<T>(request: Record<string, unknown>): Promise<T> {
    this.child.stdin!.write(`${JSON.stringify(request)}\n`);
    return JSON.parse(await this.next()) as T;
  }
  async stop() {
    const ended = new Promise((resolve) => this.child.on("exit", resolve));
    this.child.stdin!.end();
    await ended;
  }
}

interface StoredRequest {
  method: string;
  target: string;
  headers: Array<[string, string]>;
  body?: string;
}

export function describeAssets() {
  describe("asset uploads", () => {
    let channel: InvokeChannel;
    let host: TessaronHost;
    let store: ObjectStore | undefined;
    beforeAll(async () => {
      let env: Record<string, string> | undefined;
      if (routed) {
        const started = await ObjectStore.start();
        store = started.store;
        env = { TESSARON_TEST_CONNECT_TO: `:443:127.0.0.1:${started.port}`, TESSARON_TEST_CA_FILE: started.ca };
      }
      channel = startTool(env);
      host = desktopHostOver(channel);
    });
    afterAll(async () => {
      await channel.close();
      await store?.stop();
    });

    const handle = (itemId: string, assetId: string) => ({ kind: "handle" as const, handle: `item:${itemId}/${assetId}` });
    const ticket = (url: string, maxBytes: number, headers: Record<string, string> = {}) => ({
      strategy: "put" as const,
      method: "PUT" as const,
      url,
      contentType: "text/plain",
      headers,
      maxBytes,
    });

    it("describes a kept file by its length, and a missing one as an unavailable source", async () => {
      keepAsset(channel, "item-1", "asset-1", "kept bytes");
      expect(await host.assetUploads!.describe(handle("item-1", "asset-1"))).toEqual({ byteLength: 10 });
      await expect(host.assetUploads!.describe(handle("item-1", "absent"))).rejects.toMatchObject({
        name: "UploadError",
        kind: "unsupported_source",
      });
    });

    it("refuses an upload the object-storage rule does not admit, or from a missing file", async () => {
      keepAsset(channel, "item-2", "asset-2", "kept bytes");
      await expect(
        host.assetUploads!.put(ticket("https://elsewhere.example/copies/item-2/asset-2", 10), handle("item-2", "asset-2")),
      ).rejects.toMatchObject({ name: "UploadError", kind: "denied" });
      await expect(
        host.assetUploads!.put(ticket(`https://${STORAGE_HOST}/copies/item-2/absent`, 10), handle("item-2", "absent")),
      ).rejects.toMatchObject({ name: "UploadError", kind: "unsupported_source" });
    });

    it.skipIf(!routed)("uploads a kept file's bytes with the ticket's headers, and maps a refusing server's status", async () => {
      keepAsset(channel, "item-3", "asset-3", "kept bytes");
      const url = `https://${STORAGE_HOST}/copies/item-3/asset-3`;
      const headers = { "if-none-match": "*", "content-length": "10" };
      expect(await host.assetUploads!.put(ticket(url, 10, headers), handle("item-3", "asset-3"))).toEqual({ byteLength: 10 });
      const { requests } = await store!.ask<{ requests: StoredRequest[] }>({ op: "requests" });
      expect(requests).toHaveLength(1);
      expect(requests[0]).toMatchObject({ method: "PUT", target: "/copies/item-3/asset-3" });
      expect(Buffer.from(requests[0]!.body!, "base64").toString()).toBe("kept bytes");
      expect(requests[0]!.headers.map(([name, value]) => [name.toLowerCase(), value])).toContainEqual(["if-none-match", "*"]);
      expect(channel.stderr()).toContain("Uploaded clipboard asset (10 bytes)");

      await store!.ask({
        op: "answer",
        path: "/copies/item-3/busy",
        answer: { head: "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n" },
      });
      keepAsset(channel, "item-3", "busy", "kept bytes");
      await expect(
        host.assetUploads!.put(ticket(`https://${STORAGE_HOST}/copies/item-3/busy`, 10), handle("item-3", "busy")),
      ).rejects.toMatchObject({ name: "UploadError", kind: "status", status: 503 });
    });
  });
}
