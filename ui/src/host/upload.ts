// Uploads of asset files to object storage: the upload errors and how a
// native rejection maps onto them, the ticket check against the upload
// policy, and the batch pipeline over a host's upload transport (at most 4 at
// a time, retries with a jittered back-off, the batch aborted on a final
// failure, answers in ticket order).
import type { AssetUploadsPort } from "./contract";
import type { UploadSource, UploadTicket } from "./native";

export type UploadErrorKind = "denied" | "too_large" | "network" | "aborted" | "unsupported_source" | "status";

const MESSAGES: Record<Exclude<UploadErrorKind, "status">, string> = {
  denied: "Upload refused by policy",
  too_large: "Upload is larger than allowed",
  network: "Upload failed: could not reach the server",
  aborted: "Upload was aborted",
  unsupported_source: "Upload source is unavailable",
};

export class UploadError extends Error {
  readonly kind: UploadErrorKind;
  readonly status: number | undefined;

  constructor(kind: UploadErrorKind, status?: number) {
    super(kind === "status" ? `Upload failed with HTTP status ${status}` : MESSAGES[kind]);
    this.name = "UploadError";
    this.kind = kind;
    this.status = kind === "status" ? status : undefined;
  }

  /** The short code: the kind, or "status:" and the HTTP status. */
  get code(): string {
    return this.kind === "status" ? `status:${this.status}` : this.kind;
  }
}

/** A native rejection as an upload error; anything unknown is "denied". */
export function uploadErrorFrom(rejection: unknown): UploadError {
  if (rejection instanceof UploadError) return rejection;
  if (typeof rejection === "string") {
    switch (rejection) {
      case "denied":
      case "too_large":
      case "network":
      case "aborted":
      case "unsupported_source":
        return new UploadError(rejection);
    }
    const status = /^status:(\d{1,3})$/.exec(rejection);
    if (status) return new UploadError("status", Number(status[1]));
  }
  return new UploadError("denied");
}

export interface UploadPolicy {
  maxBytes: number;
  /** Lower-case header names a ticket may carry. */
  allowedHeaders: readonly string[];
  httpsOnly: boolean;
  allowsUrl(url: URL): boolean;
}

const LINE_BREAK = /[\r\n]/;

function ticketPasses(ticket: UploadTicket, policy: UploadPolicy): boolean {
  if (ticket.strategy !== "put" || ticket.method !== "PUT") return false;
  const max = ticket.maxBytes;
  if (!Number.isInteger(max) || max < 0 || max > Number.MAX_SAFE_INTEGER) return false;
  let url: URL;
  try {
    url = new URL(ticket.url);
  } catch {
    return false;
  }
  if (policy.httpsOnly) {
    if (url.protocol !== "https:" || url.port !== "") return false;
  } else if (url.protocol !== "https:" && url.protocol !== "http:") {
    return false;
  }
  if (url.username !== "" || url.password !== "") return false;
  if (!policy.allowsUrl(url)) return false;
  if (max > policy.maxBytes) return false;
  if (typeof ticket.contentType !== "string" || ticket.contentType === "" || LINE_BREAK.test(ticket.contentType))
    return false;
  const seen = new Set<string>();
  for (const [name, value] of Object.entries(ticket.headers ?? {})) {
    const lower = name.toLowerCase();
    if (seen.has(lower) || !policy.allowedHeaders.includes(lower)) return false;
    seen.add(lower);
    if (typeof value !== "string" || LINE_BREAK.test(value)) return false;
    if (lower === "content-length" && (!/^\d+$/.test(value) || Number(value) !== max)) return false;
    if (lower === "if-none-match" && value !== "*") return false;
  }
  return true;
}

/** Fails with "denied" unless the ticket passes the policy. */
export function checkTicket(ticket: UploadTicket, policy: UploadPolicy): void {
  if (!ticketPasses(ticket, policy)) throw new UploadError("denied");
}

export interface UploadJob {
  ticket: UploadTicket;
  source: UploadSource;
}

export interface UploadPipelineOptions {
  /** A number in [0, 1); Math.random by default. */
  random?: () => number;
}

export const MAX_PARALLEL_UPLOADS = 4;
export const MAX_UPLOAD_ATTEMPTS = 3;

function retryable(error: UploadError): boolean {
  if (error.kind === "network") return true;
  if (error.kind !== "status" || error.status === undefined) return false;
  return error.status === 408 || error.status === 429 || (error.status >= 500 && error.status <= 599);
}

/** The wait after failed attempt n (from 1), before jitter. */
export function retryDelay(attempt: number): number {
  return Math.min(4000, 500 * 2 ** (attempt - 1));
}

function wait(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(new UploadError("aborted"));
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(new UploadError("aborted"));
    };
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

export interface UploadPipeline {
  uploadAll(jobs: readonly UploadJob[], signal?: AbortSignal): Promise<Array<{ byteLength: number }>>;
}

export function createUploadPipeline(
  transport: AssetUploadsPort,
  policy: UploadPolicy,
  { random = Math.random }: UploadPipelineOptions = {},
): UploadPipeline {
  async function uploadOne(job: UploadJob, batch: AbortSignal) {
    for (let attempt = 1; ; attempt++) {
      if (batch.aborted) throw new UploadError("aborted");
      try {
        return await transport.put(job.ticket, job.source, batch);
      } catch (error) {
        if (!(error instanceof UploadError) || !retryable(error) || attempt >= MAX_UPLOAD_ATTEMPTS) throw error;
        const delay = retryDelay(attempt);
        await wait(delay / 2 + random() * (delay / 2), batch);
      }
    }
  }

  return {
    uploadAll(jobs, signal) {
      try {
        for (const job of jobs) checkTicket(job.ticket, policy);
      } catch (error) {
        return Promise.reject(error);
      }
      const batch = new AbortController();
      const follow = () => batch.abort();
      if (signal?.aborted) batch.abort();
      else signal?.addEventListener("abort", follow, { once: true });
      const results: Array<{ byteLength: number }> = new Array(jobs.length);
      return new Promise((resolve, reject) => {
        let settled = false;
        let next = 0;
        let finished = 0;
        const settle = () => {
          settled = true;
          signal?.removeEventListener("abort", follow);
        };
        const launch = () => {
          while (!settled && next < jobs.length && next - finished < MAX_PARALLEL_UPLOADS) {
            const index = next++;
            uploadOne(jobs[index]!, batch.signal).then(
              (result) => {
                results[index] = result;
                finished++;
                if (settled) return;
                if (finished === jobs.length) {
                  settle();
                  resolve(results);
                } else {
                  launch();
                }
              },
              (error: unknown) => {
                finished++;
                if (settled) return;
                settle();
                // Only an upload failure stops the siblings; anything else
                // fails the batch and leaves running uploads to end alone.
                if (error instanceof UploadError) batch.abort();
                reject(error);
              },
            );
          }
        };
        if (jobs.length === 0) {
          settle();
          resolve(results);
        } else {
          launch();
        }
      });
    },
  };
}
