// What the scenarios of the command surface share: the tool they start (one
// record of every command sent by any of them), the fake verbs, waiting for
// a condition, kept asset files in the tool's clipboard folder, and the
// desktop host built over a channel as the interface builds it.
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import type { LocalAssetsPort, TessaronHost } from "../../src/host/contract";
import { createDesktopHost } from "../../src/host/desktop";
import { itemAssetHandle, itemAssetPath, itemFolderPath } from "../../src/host/local-assets";
import { startInvoke, type InvokeChannel } from "../invoke-channel";

export const tool = process.env.TESSARON_INVOKE;
export { app, ObjectStore, REPOSITORY, routed, STORAGE_HOST, type StoredRequest } from "../../test/object-store";


/** Every command any scenario sent, fake verbs among them. */
export const sentCommands = new Set<string>();

export function startTool(env?: Record<string, string>): InvokeChannel {
  return startInvoke(tool!, { record: sentCommands, ...(env ? { env } : {}) });
}

/** A fake verb of the tool (the name without its "fake:"). */
export function fake<T = unknown>(channel: InvokeChannel, verb: string, args: Record<string, unknown> = {}): Promise<T> {
  return channel.invoke<T>(`fake:${verb}`, args);
}

/** Asks `read` again until `done` holds of its answer (30 s at most), and answers that answer. */
export async function until<T>(read: () => Promise<T>, done: (value: T) => boolean, what: string): Promise<T> {
  const deadline = Date.now() + 30_000;
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() > deadline) throw new Error(`Gave up waiting for ${what}; last seen ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/** The tool's clipboard folder, where kept asset files live. */
export function clipboardFolder(channel: InvokeChannel): string {
  return join(channel.folders.data, "app.tessaron.desktop", "clipboard");
}

/** Keeps a file as the item's asset, where the interface's local asset store would have put it. */
export function keepAsset(channel: InvokeChannel, itemId: string, assetId: string, bytes: Uint8Array | string): string {
  const path = join(channel.folders.data, "app.tessaron.desktop", itemAssetPath(itemId, assetId));
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
  return path;
}

/** Local storage held in memory. */
export function memoryStorage(initial: Record<string, string> = {}): Storage {
  const values = new Map(Object.entries(initial));
  return {
    get length() {
      return values.size;
    },
    key: (index) => [...values.keys()][index] ?? null,
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, String(value)),
    removeItem: (key) => void values.delete(key),
    clear: () => values.clear(),
  };
}

/**
 * The desktop host over the channel, its asset check the existence of the
 * kept file (the web view's file plug-in, which answers that check in the
 * program, is the shell's and not the core's).
 */
export function desktopHostOver(channel: InvokeChannel, storage: Storage = memoryStorage()): TessaronHost {
  const host = createDesktopHost({
    channel,
    platform: "linux",
    webAppBaseUrl: "https://app.example",
    storage,
    document: { addEventListener: () => undefined, removeEventListener: () => undefined },
  });
  host.attachAssets!(async (itemId, assetId) => assetKept(channel, itemId, assetId));
  return host;
}

/** Whether the tool's data folder keeps the item's asset file. */
export function assetKept(channel: InvokeChannel, itemId: string, assetId: string): boolean {
  return existsSync(join(channel.folders.data, "app.tessaron.desktop", itemAssetPath(itemId, assetId)));
}

/** A PNG of 1 by 1 pixel. */
export const PIXEL_PNG = Uint8Array.from(
  Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
    "base64",
  ),
);

/** The width and height in a PNG's header. */
export function pngSize(bytes: Uint8Array): { width: number; height: number } {
  const view = Buffer.from(bytes);
  if (view.subarray(1, 4).toString("latin1") !== "PNG") throw new Error("Not a PNG");
  return { width: view.readUInt32BE(16), height: view.readUInt32BE(20) };
}

/**
 * The local asset store over the tool's data folder, as the shell's file
 * plug-in keeps it in the program (the plug-in is the shell's, not the core's).
 */
export function folderAssets(channel: InvokeChannel): LocalAssetsPort {
  const under = (path: string) => join(channel.folders.data, "app.tessaron.desktop", path);
  const unused = async () => {
    throw new Error("Not kept in the tool's folder");
  };
  return {
    adopt: unused,
    releaseCapture: unused,
    clear: unused,
    async get(itemId, assetId) {
      const path = under(itemAssetPath(itemId, assetId));
      return existsSync(path) ? new Blob([readFileSync(path)]) : null;
    },
    async put(itemId, assetId, blob) {
      keepAsset(channel, itemId, assetId, new Uint8Array(await blob.arrayBuffer()));
    },
    async deleteItem(itemId) {
      rmSync(under(itemFolderPath(itemId)), { recursive: true, force: true });
    },
    async uploadSource(itemId, assetId) {
      return assetKept(channel, itemId, assetId) ? { kind: "handle", handle: itemAssetHandle(itemId, assetId) } : null;
    },
  };
}
