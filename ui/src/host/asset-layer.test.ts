import { describe, expect, it, vi } from "vitest";
import { createAssetLayer, type AssetLayerOptions } from "./asset-layer";
import { createFakeHost } from "../testing/fake-host";

const bytes = (blob: Blob | null) => (blob ? blob.arrayBuffer().then((b) => new TextDecoder().decode(b)) : null);
const httpError = (status: number) => Object.assign(new Error(`HTTP ${status}`), { status });

function layer(options: Partial<AssetLayerOptions> = {}) {
  const fake = createFakeHost();
  const assets = createAssetLayer({ localAssets: fake.host.localAssets!, ...options });
  return { fake, assets };
}

describe("readAsset", () => {
  it("answers the local file without asking the service", async () => {
    const download = vi.fn();
    const { fake, assets } = layer({ download, remoteAllowed: () => true });
    fake.assets.set("i1/a1", new Blob(["here"]));
    expect(await bytes(await assets.readAsset("i1", "a1"))).toBe("here");
    expect(download).not.toHaveBeenCalled();
  });

  it.each([
    ["no download", undefined, () => true],
    ["remote fetching not allowed", vi.fn(), () => false],
  ])("answers null with %s", async (_name, download, remoteAllowed) => {
    const { assets } = layer({ download, remoteAllowed });
    expect(await assets.readAsset("i1", "a1")).toBeNull();
    if (download) expect(download).not.toHaveBeenCalled();
  });

  it.each([
    ["fetched at once", [new Blob(["far"])], "far", 1],
    ["a 401 answers null without a second try", [httpError(401)], null, 1],
    ["another failure is tried once more", [httpError(503), new Blob(["late"])], "late", 2],
    ["a 401 on the second try answers null", [new Error("offline"), httpError(401)], null, 2],
  ] as const)("remote: %s", async (_name, outcomes, expected, tries) => {
    const queue = [...outcomes];
    const download = vi.fn(async () => {
      const next = queue.shift()!;
      if (next instanceof Error) throw next;
      return next;
    });
    const { fake, assets } = layer({ download, remoteAllowed: () => true });
    expect(await bytes(await assets.readAsset("i1", "a1"))).toBe(expected);
    expect(download).toHaveBeenCalledTimes(tries);
    expect(fake.assets.has("i1/a1")).toBe(expected !== null);
  });

  it("a second failure propagates", async () => {
    const download = vi.fn().mockRejectedValueOnce(httpError(500)).mockRejectedValueOnce(httpError(502));
    const { assets } = layer({ download, remoteAllowed: () => true });
    await expect(assets.readAsset("i1", "a1")).rejects.toMatchObject({ status: 502 });
  });

  it("a downloaded asset that cannot be kept is still answered, with a warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { fake, assets } = layer({ download: async () => new Blob(["far"]), remoteAllowed: () => true });
    fake.fail("localAssets.put", "disk full");
    expect(await bytes(await assets.readAsset("i1", "a1"))).toBe("far");
    expect(warn).toHaveBeenCalledWith("Clipboard asset could not be kept on this device:", "disk full");
  });

  it("the asset check is whether readAsset answers an asset", async () => {
    const { fake, assets } = layer();
    fake.assets.set("i1/a1", new Blob(["x"]));
    expect(await assets.assetCheck("i1", "a1")).toBe(true);
    expect(await assets.assetCheck("i1", "a2")).toBe(false);
  });
});

describe("preview URLs", () => {
  it("are made once per asset, null when unreadable, and revoked per item", async () => {
    const made: Blob[] = [];
    const revoked: string[] = [];
    const { fake, assets } = layer({
      createObjectURL: (blob) => `blob:${made.push(blob)}`,
      revokeObjectURL: (url) => void revoked.push(url),
    });
    fake.assets.set("i1/a1", new Blob(["1"]));
    fake.assets.set("i1/a2", new Blob(["2"]));
    const [first, again] = await Promise.all([assets.resolvePreviewUrl("i1", "a1"), assets.resolvePreviewUrl("i1", "a1")]);
    expect(first).toBe("blob:1");
    expect(again).toBe("blob:1");
    expect(await assets.resolvePreviewUrl("i1", "a2")).toBe("blob:2");
    expect(await assets.resolvePreviewUrl("i1", "gone")).toBeNull();
    assets.releasePreviewUrls("i1");
    expect(revoked).toEqual(["blob:1", "blob:2"]);
    expect(await assets.resolvePreviewUrl("i1", "a1")).toBe("blob:3");
  });
});

describe("uploadItemAssets", () => {
  const asset = (id: string) => ({ id, kind: "native", contentType: "application/octet-stream" });
  it("hands over the assets kept here and names the others", async () => {
    const upload = vi.fn(async () => undefined);
    const { fake, assets } = layer({ uploadItemAssets: upload });
    fake.assets.set("i1/a1", new Blob(["x"]));
    const signal = new AbortController().signal;
    expect(await assets.uploadItemAssets("i1", [asset("a1"), asset("a2")], signal)).toEqual({ missingLocally: ["a2"] });
    expect(upload).toHaveBeenCalledWith("i1", [{ asset: asset("a1"), source: { kind: "handle", handle: "item:i1/a1" } }], signal);
  });

  it("fails on a host without an upload pipeline", async () => {
    const { assets } = layer();
    await expect(assets.uploadItemAssets("i1", [asset("a1")])).rejects.toThrow("Asset uploads are not available on this host");
  });

  it("passes adoption, release and deletion to the store", async () => {
    const { fake, assets } = layer();
    await assets.adoptAsset("i1", "a1", { captureId: "c1", fileName: "a1" });
    await assets.releaseCapture("c1");
    await assets.deleteItemAssets("i1");
    expect(fake.calls.map((c) => [c.path, c.args])).toEqual([
      ["localAssets.adopt", ["i1", "a1", { captureId: "c1", fileName: "a1" }]],
      ["localAssets.releaseCapture", ["c1"]],
      ["localAssets.deleteItem", ["i1"]],
    ]);
  });
});
