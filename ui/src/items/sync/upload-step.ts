// The upload of an item's asset files before the item is pushed: every asset
// sized (from its descriptor or, when that gives no length, from the host's
// `describe` of the kept file), nothing above 8 MiB, upload tickets asked of
// the service ("items/assets"), and the assets the service does not already
// hold handed to the upload pipeline as tickets. The pipeline's transport
// counts an object that is already stored (HTTP 412 to "if-none-match: *")
// as uploaded.
import type { ItemAssetUpload } from "../../host/asset-layer";
import type { AssetUploadsPort } from "../../host/contract";
import type { UploadSource, UploadTicket } from "../../host/native";
import { MAX_ASSET_BYTES } from "../../host/storage-url";
import { UploadError, type UploadPipeline } from "../../host/upload";
import type { ServiceClient } from "../../service/client";
import type { AssetDescriptor } from "./assets";

const MALFORMED_TICKETS = "Upload ticket answer is malformed";

export const missingAsset = (id: string) => new Error(`Missing local clipboard asset ${id}`);

interface TicketAnswer {
  uploads: Array<{ assetId: string; url: string; contentType: string; headers: Record<string, string> }>;
  committed: string[];
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function readTickets(value: unknown): TicketAnswer {
  if (!isObject(value) || !Array.isArray(value.uploads)) throw new Error(MALFORMED_TICKETS);
  const uploads = value.uploads.map((entry: unknown) => {
    if (
      !isObject(entry) ||
      typeof entry.assetId !== "string" ||
      typeof entry.url !== "string" ||
      typeof entry.contentType !== "string" ||
      (entry.headers !== undefined && !isObject(entry.headers))
    ) {
      throw new Error(MALFORMED_TICKETS);
    }
    const headers = (entry.headers ?? {}) as Record<string, unknown>;
    if (!Object.values(headers).every((v) => typeof v === "string")) throw new Error(MALFORMED_TICKETS);
    return { assetId: entry.assetId, url: entry.url, contentType: entry.contentType, headers: headers as Record<string, string> };
  });
  const committed = value.committed ?? [];
  if (!Array.isArray(committed) || !committed.every((id) => typeof id === "string")) throw new Error(MALFORMED_TICKETS);
  return { uploads, committed };
}

/** The transport with an upload answered 412 (the object is already there) counted as done at the ticket's size. */
export function storedCountsAsUploaded(transport: AssetUploadsPort): AssetUploadsPort {
  return {
    describe: (source) => transport.describe(source),
    async put(ticket, source, signal) {
      try {
        return await transport.put(ticket, source, signal);
      } catch (error) {
        if (error instanceof UploadError && error.kind === "status" && error.status === 412) return { byteLength: ticket.maxBytes };
        throw error;
      }
    },
  };
}

export interface UploadStepOptions {
  service: Pick<ServiceClient, "post">;
  transport: Pick<AssetUploadsPort, "describe">;
  pipeline: UploadPipeline;
}

export function createUploadStep({ service, transport, pipeline }: UploadStepOptions): ItemAssetUpload {
  return async (itemId, assets, signal) => {
    const sourceOf = new Map(assets.map(({ asset, source }) => [asset.id, source]));
    const sized: Array<Required<AssetDescriptor>> = [];
    for (const { asset, source } of assets) {
      let byteLength = asset.byteLength;
      if (byteLength === undefined) {
        if (!source) throw missingAsset(asset.id);
        byteLength = (await transport.describe(source)).byteLength;
      }
      sized.push({ id: asset.id, kind: asset.kind, contentType: asset.contentType, byteLength });
    }
    if (sized.some((asset) => asset.byteLength > MAX_ASSET_BYTES)) throw new UploadError("too_large");
    const answer = readTickets(await service.post("items/assets", { json: { itemId, assets: sized }, ...(signal ? { signal } : {}) }));
    const committed = new Set(answer.committed);
    const byId = new Map(sized.map((asset) => [asset.id, asset]));
    const jobs: Array<{ ticket: UploadTicket; source: UploadSource }> = [];
    for (const upload of answer.uploads) {
      if (committed.has(upload.assetId)) continue;
      const asset = byId.get(upload.assetId);
      const source = sourceOf.get(upload.assetId);
      if (!asset || !source) throw missingAsset(upload.assetId);
      jobs.push({
        ticket: {
          strategy: "put",
          method: "PUT",
          url: upload.url,
          contentType: upload.contentType,
          headers: upload.headers,
          maxBytes: asset.byteLength,
        },
        source,
      });
    }
    await pipeline.uploadAll(jobs, signal);
  };
}
