// The local asset store: an item's files in "clipboard/copies/<itemId>/<assetId>"
// below the application-data folder, reached through the file-system plug-in,
// with the path rules that keep every name inside its folder.
import type { FsPlugin } from "./channel";
import type { AdoptSource, LocalAssetsPort } from "./contract";
import type { UploadSource } from "./native";

export const CLIPBOARD_FOLDER = "clipboard";
export const STAGING_FOLDER = "clipboard/staging";
export const DRAG_OUT_FOLDER = "drag-out";

const ASSET_ID = /^[A-Za-z0-9_-]{1,64}$/;

/** 1 to 64 letters, digits, "_" and "-"; also the form of item and capture ids. */
export function isAssetId(value: unknown): value is string {
  return typeof value === "string" && ASSET_ID.test(value);
}

function requireId(value: string): string {
  if (!isAssetId(value)) throw new Error("Invalid clipboard asset id");
  return value;
}

function requireFileName(name: string): string {
  if (typeof name !== "string" || name.includes("/") || name.includes("\\") || name.includes(".."))
    throw new Error("Invalid clipboard asset path");
  return name;
}

export function captureFolderPath(captureId: string): string {
  return `${CLIPBOARD_FOLDER}/${requireId(captureId)}`;
}

export function captureFilePath(captureId: string, fileName: string): string {
  const folder = captureFolderPath(captureId);
  return `${folder}/${requireFileName(fileName)}`;
}

/** A staged file's name is an asset id, optionally with one extension of 1 to 8 letters or digits. */
export function stagedFilePath(fileName: string): string {
  requireFileName(fileName);
  const stem = fileName.replace(/\.[A-Za-z0-9]{1,8}$/, "");
  if (!isAssetId(stem)) throw new Error("Invalid staged image name");
  return `${STAGING_FOLDER}/${fileName}`;
}

export function itemFolderPath(itemId: string): string {
  return `${CLIPBOARD_FOLDER}/copies/${requireId(itemId)}`;
}

export function itemAssetPath(itemId: string, assetId: string): string {
  const folder = itemFolderPath(itemId);
  return `${folder}/${requireId(assetId)}`;
}

/** The item asset's path relative to the clipboard folder, as native commands name it. */
export function itemAssetLocalPath(itemId: string, assetId: string): string {
  return itemAssetPath(itemId, assetId).slice(CLIPBOARD_FOLDER.length + 1);
}

/** The `item:` handle of a kept asset. */
export function itemAssetHandle(itemId: string, assetId: string): string {
  requireId(itemId);
  requireId(assetId);
  return `item:${itemId}/${assetId}`;
}

export function createLocalAssets(fs: FsPlugin): LocalAssetsPort {
  const appData = { baseDir: "AppData" } as const;
  const exists = (path: string) => fs.exists(path, appData);
  const store: LocalAssetsPort = {
    async adopt(itemId: string, assetId: string, source: AdoptSource) {
      const target = itemAssetPath(itemId, assetId);
      const from =
        source.captureId === undefined || source.captureId === null
          ? stagedFilePath(source.fileName)
          : captureFilePath(source.captureId, source.fileName);
      await fs.mkdir(itemFolderPath(itemId), { ...appData, recursive: true });
      try {
        await fs.rename(from, target, { oldPathBaseDir: "AppData", newPathBaseDir: "AppData" });
      } catch {
        // Across volumes a rename is refused: copy, then remove the source.
        await fs.copyFile(from, target, { fromPathBaseDir: "AppData", toPathBaseDir: "AppData" });
        await fs.remove(from, { ...appData, recursive: false });
      }
    },
    async releaseCapture(captureId: string) {
      await fs.remove(captureFolderPath(captureId), { ...appData, recursive: true });
    },
    async put(itemId: string, assetId: string, blob: Blob) {
      const path = itemAssetPath(itemId, assetId);
      await fs.mkdir(itemFolderPath(itemId), { ...appData, recursive: true });
      await fs.writeFile(path, new Uint8Array(await blob.arrayBuffer()), appData);
    },
    async get(itemId: string, assetId: string) {
      const path = itemAssetPath(itemId, assetId);
      if (!(await exists(path))) return null;
      const bytes = await fs.readFile(path, appData);
      return new Blob([bytes as BlobPart]);
    },
    async uploadSource(itemId: string, assetId: string): Promise<UploadSource | null> {
      if (!(await exists(itemAssetPath(itemId, assetId)))) return null;
      return { kind: "handle", handle: itemAssetHandle(itemId, assetId) };
    },
    async deleteItem(itemId: string) {
      // Many items never had a file here (a pulled item's are fetched on first read): nothing to remove.
      const folder = itemFolderPath(itemId);
      if (await exists(folder)) await fs.remove(folder, { ...appData, recursive: true });
    },
    async clear() {
      if (await exists(CLIPBOARD_FOLDER)) await fs.remove(CLIPBOARD_FOLDER, { ...appData, recursive: true });
      if (await fs.exists(DRAG_OUT_FOLDER, { baseDir: "AppCache" }))
        await fs.remove(DRAG_OUT_FOLDER, { baseDir: "AppCache", recursive: true });
    },
  };
  return store;
}
