// The asset descriptor of a snapshot and the asset hooks over a local asset
// store: uploads with one warning per asset without local bytes, copies of
// a refused item's files under a fresh id, and their removal.
import { describe, expect, it, vi } from "vitest";
import { htmlRichContent } from "../../testing/captures";
import { createFakeHost } from "../../testing/fake-host";
import type { ItemSnapshot } from "../../host/item-records";
import { UploadError } from "../../host/upload";
import { HttpRequestError, NetworkError } from "../../service/client";
import { assetDescriptors, createAssetHooks } from "./assets";

const snapshot = (extra: Record<string, unknown>): ItemSnapshot => ({ id: "item-1", rev: "r", ...extra });

describe("assetDescriptors", () => {
  const rich = htmlRichContent({
    assets: [
      { id: "a1", kind: "preview", contentType: "image/png", byteLength: 10 },
      { id: "f1", kind: "native", contentType: "application/octet-stream", byteLength: 1 },
    ],
  });
  it.each([
    ["a tombstone", { deletedAt: 5, richContent: rich }, []],
    [
      "rich content and files, a file replacing the asset of its id, and the image left out",
      { richContent: rich, files: [{ assetId: "f1", byteLength: 7 }, { assetId: "f2" }], image: "asset:p1" },
      [
        { id: "a1", kind: "preview", contentType: "image/png", byteLength: 10 },
        { id: "f1", kind: "native", contentType: "application/octet-stream", byteLength: 7 },
        { id: "f2", kind: "native", contentType: "application/octet-stream" },
      ],
    ],
    ["an image naming an asset without rich content", { image: "asset:p_1-x" }, [{ id: "p_1-x", kind: "preview", contentType: "image/png" }]],
    [
      "rich content of a newer version, whose assets it cannot know, and the image beside it",
      { richContent: { ...rich, version: 99 }, image: "asset:p1" },
      [{ id: "p1", kind: "preview", contentType: "image/png" }],
    ],
    ["an image that names no valid asset", { image: "asset:bad/id" }, []],
    ["a remote image", { image: "https://example.test/a.png" }, []],
  ])("%s", (_name, extra, expected) => {
    expect(assetDescriptors(snapshot(extra))).toEqual(expected);
  });
});

describe("the asset hooks", () => {
  it("uploads each item's assets and warns once per item and asset without local bytes", async () => {
    const host = createFakeHost();
    const warn = vi.fn();
    const uploadItemAssets = vi.fn(async () => ({ missingLocally: ["p1"] }));
    const hooks = createAssetHooks({ localAssets: host.host.localAssets!, uploadItemAssets, newId: () => "x", log: { warn } });
    const items = [snapshot({ image: "asset:p1" }), snapshot({ id: "item-2", text: "no assets" })];
    await hooks.prepare(items);
    await hooks.prepare(items);
    expect(uploadItemAssets).toHaveBeenCalledTimes(2);
    expect(uploadItemAssets).toHaveBeenCalledWith("item-1", [{ id: "p1", kind: "preview", contentType: "image/png" }], undefined);
    expect(warn.mock.calls).toEqual([["sync: asset has no local bytes, item pushed without it", { itemId: "item-1", assetId: "p1" }]]);
    hooks.forgetPushedWithoutAssets();
    await hooks.prepare(items);
    expect(warn).toHaveBeenCalledTimes(2);
  });

  describe("an upload that keeps failing", () => {
    const item = snapshot({ image: "asset:p1" });
    const other = snapshot({ id: "item-2", image: "asset:p2" });
    /** Runs `prepare` over both items `passes` times, the first item's upload failing with `failure`; answers each outcome. */
    async function passes(count: number, failure: unknown, items = [item, other]) {
      const uploadItemAssets = vi.fn(async (itemId: string) => {
        if (itemId === "item-1") throw failure;
        return { missingLocally: [] };
      });
      const hooks = createAssetHooks({ localAssets: createFakeHost().host.localAssets!, uploadItemAssets, newId: () => "x", log: { warn: vi.fn() } });
      const outcomes: unknown[] = [];
      for (let i = 0; i < count; i++) outcomes.push(await hooks.prepare(items).catch((error: unknown) => error));
      return { outcomes, uploadItemAssets, hooks };
    }

    it.each([
      ["a refused ticket", new UploadError("denied"), "invalid"],
      ["storage answering 403", new UploadError("status", 403), "invalid"],
      ["storage answering 404", new UploadError("status", 404), "invalid"],
      ["a file too large", new UploadError("too_large"), "too_large"],
      ["the ticket request refused", new HttpRequestError(422, "Unprocessable"), "invalid"],
    ])("fails the pass twice on %s, then gives the item up and uploads the others", async (_name, failure, reason) => {
      const { outcomes, uploadItemAssets } = await passes(3, failure);
      expect(outcomes.slice(0, 2)).toEqual([failure, failure]);
      expect(outcomes[2]).toEqual({ refused: [{ id: "item-1", reason }] });
      expect(uploadItemAssets.mock.calls.at(-1)![0]).toBe("item-2");
    });

    it.each([
      ["no network", new UploadError("network")],
      ["a busy server", new UploadError("status", 503)],
      ["the service out of reach", new NetworkError("offline")],
      ["a lapsed session", new HttpRequestError(401, "Unauthorized")],
    ])("keeps failing the pass on %s", async (_name, failure) => {
      const { outcomes } = await passes(5, failure);
      expect(outcomes).toEqual(Array(5).fill(failure));
    });

    it("starts counting afresh for an edited item", async () => {
      const failure = new UploadError("denied");
      const { outcomes, hooks } = await passes(2, failure, [item]);
      expect(outcomes).toEqual([failure, failure]);
      await expect(hooks.prepare([{ ...item, rev: "edited" }])).rejects.toBe(failure);
      expect(await hooks.prepare([item])).toEqual({ refused: [{ id: "item-1", reason: "invalid" }] });
    });
  });

  it("copies the files a refused item has on this device under a fresh id, and removes copies and item folders", async () => {
    const host = createFakeHost();
    const local = host.host.localAssets!;
    const file = new Blob(["one"]);
    await local.put("item-1", "f1", file);
    const ids = ["copy-a", "copy-b"];
    const hooks = createAssetHooks({ localAssets: local, newId: () => ids.shift()!, log: { warn: vi.fn() } });
    const kept = await hooks.preserveRejected("user", [
      snapshot({ files: [{ assetId: "f1" }, { assetId: "missing" }] }),
      snapshot({ id: "item-2", files: [{ assetId: "missing" }] }),
    ]);
    expect(kept).toEqual(new Map([["item-1", "copy-a"]]));
    expect(await local.get("copy-a", "f1")).toBe(file);
    expect(await local.get("copy-a", "missing")).toBeNull();

    await hooks.discardRejected([{ assetItemId: "copy-a" }, { assetItemId: null }]);
    expect(await local.get("copy-a", "f1")).toBeNull();
    await hooks.removeItems(["item-1"]);
    expect(await local.get("item-1", "f1")).toBeNull();
  });
});
