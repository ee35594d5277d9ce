// The upload transport of the desktop host on the real core: the length of a
// kept file, an upload to the object-store stand-in (in a build whose
// uploads tests may route; TESSARON_TEST_HOOKS says so), and the native
// refusals as the upload errors the sync engine reads.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { TessaronHost } from "../../src/host/contract";
import type { InvokeChannel } from "../invoke-channel";
import { desktopHostOver, keepAsset, ObjectStore, routed, startTool, STORAGE_HOST } from "./support";

export function describeAssets() {
  describe("asset uploads", () => {
    let channel: InvokeChannel;
    let host: TessaronHost;
    let store: ObjectStore | undefined;
    beforeAll(async () => {
      let env: Record<string, string> | undefined;
      if (routed) {
        store = await ObjectStore.start();
        env = store.routing;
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
      const { requests } = await store!.requests();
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
