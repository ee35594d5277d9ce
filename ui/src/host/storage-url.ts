// The interface's copy of the object-storage URL rule, for the upload queue:
// HTTPS URLs of the storage service in its four host forms, a bucket the
// bucket setting allows, the region, and a path free of encoded dots,
// slashes and backslashes and of dot segments.
import type { UploadPolicy } from "./upload";

export const MAX_ASSET_BYTES = 8_388_608;
export const UPLOAD_HEADER_ALLOW_LIST = ["if-none-match", "content-length"] as const;

const BUCKET_SETTING = "RAVERODE_Z3_UZEVOZA";
const REGION_SETTING = "ZIVIVUDE_Z3_AVEVUD";

export type BucketRule = { kind: "unset" } | { kind: "any" } | { kind: "named"; names: ReadonlySet<string> };

export interface StorageUrlRule {
  buckets: BucketRule;
  /** Trimmed; compared only with a named list. */
  region: string;
  /** The storage service's domain with its leading dot. */
  serviceDomain: string;
}

/** Two letters, one or more letter runs, digits: "us-east-1", "us-gov-west-1". */
export function regionShaped(region: string): boolean {
  const first = region.indexOf("-");
  if (first < 0 || !/^[a-z]{2}$/.test(region.slice(0, first))) return false;
  const rest = region.slice(first + 1);
  const last = rest.lastIndexOf("-");
  if (last < 0 || !/^[0-9]+$/.test(rest.slice(last + 1))) return false;
  const middle = rest.slice(0, last);
  return middle !== "" && middle.split("-").every((piece) => /^[a-z]+$/.test(piece));
}

export function isBucketName(name: string): boolean {
  if (name.length < 3 || name.length > 63) return false;
  if (name.includes("..")) return false;
  if (!/^[a-z0-9.-]+$/.test(name)) return false;
  if (!/^[a-z0-9]/.test(name) || !/[a-z0-9]$/.test(name)) return false;
  // Four dot-separated runs of digits, whatever their values.
  if (/^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$/.test(name)) return false;
  return !name.startsWith("xn--") && !name.startsWith("sthree-") && !name.startsWith("amzn-s3-demo-");
}

/** Reads the two settings; fails on an invalid bucket name or a named list without a region. */
export function storageUrlRule(bucketSetting: string, regionSetting: string, serviceDomain: string): StorageUrlRule {
  const pieces = bucketSetting.split(/[\s,]+/).filter((piece) => piece !== "");
  const region = regionSetting.trim();
  let buckets: BucketRule;
  if (pieces.length === 0) {
    buckets = { kind: "unset" };
  } else if (pieces.length === 1 && pieces[0] === "*") {
    buckets = { kind: "any" };
  } else {
    for (const piece of pieces)
      if (!isBucketName(piece)) throw new Error(`${BUCKET_SETTING} has an invalid bucket name: ${JSON.stringify(piece)}`);
    if (region === "") throw new Error(`${REGION_SETTING} is required when ${BUCKET_SETTING} names buckets`);
    buckets = { kind: "named", names: new Set(pieces) };
  }
  return { buckets, region, serviceDomain };
}

function hostForm(prefix: string, path: string): { bucket: string; region: string } | null {
  if (prefix === "s3") return pathStyle(path, "us-east-1");
  if (prefix.startsWith("s3.")) return pathStyle(path, prefix.slice(3));
  if (prefix.endsWith(".s3")) return { bucket: prefix.slice(0, -3), region: "us-east-1" };
  const at = prefix.lastIndexOf(".s3.");
  if (at >= 0) return { bucket: prefix.slice(0, at), region: prefix.slice(at + 4) };
  return null;
}

// The bucket is the first path segment; an object key must follow it.
function pathStyle(path: string, region: string): { bucket: string; region: string } | null {
  if (!path.startsWith("/")) return null;
  const slash = path.indexOf("/", 1);
  if (slash < 0 || slash + 1 >= path.length) return null;
  return { bucket: path.slice(1, slash), region };
}

export function storageUrlAllows(rule: StorageUrlRule, url: URL): boolean {
  if (rule.buckets.kind === "unset") return false;
  if (url.protocol !== "https:" || url.port !== "") return false;
  const path = url.pathname;
  const folded = path.toLowerCase();
  if (folded.includes("%2e") || folded.includes("%2f") || folded.includes("%5c")) return false;
  if (path.split("/").some((segment) => segment === "." || segment === "..")) return false;
  const host = url.hostname;
  if (!host.endsWith(rule.serviceDomain)) return false;
  const form = hostForm(host.slice(0, host.length - rule.serviceDomain.length), path);
  if (!form || !regionShaped(form.region)) return false;
  if (rule.buckets.kind === "named" && form.region !== rule.region) return false;
  if (!isBucketName(form.bucket)) return false;
  return rule.buckets.kind === "any" || rule.buckets.names.has(form.bucket);
}

/** The upload policy built at start from the bucket and region settings. */
export function uploadPolicy(bucketSetting: string, regionSetting: string, serviceDomain: string): UploadPolicy {
  const rule = storageUrlRule(bucketSetting, regionSetting, serviceDomain);
  return {
    maxBytes: MAX_ASSET_BYTES,
    allowedHeaders: UPLOAD_HEADER_ALLOW_LIST,
    httpsOnly: true,
    allowsUrl: (url) => storageUrlAllows(rule, url),
  };
}
