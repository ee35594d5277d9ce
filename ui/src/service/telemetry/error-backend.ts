// The error-reporting backend: a small client that posts one JSON report per
// captured error to the endpoint its key names. It collects no user details
// beyond the id it is given, no cookies, headers, bodies or page queries,
// and sends without cookies, referrer or keep-alive; sends can be cancelled.
// Loaded only once error reporting is granted and the key is valid.
import type { ErrorBackend, ErrorContext } from "./backends";

export interface ErrorBackendOptions {
  key: string;
  release: string;
  environment: string;
  /** Whether error reporting is still granted. */
  granted: () => boolean;
}

/** Where the reports of a valid key go, and the public key they carry. */
export function reportEndpoint(key: string): { url: string; publicKey: string } {
  const url = new URL(key);
  const segments = url.pathname.split("/").filter((segment) => segment !== "");
  const project = segments.pop() ?? "";
  const prefix = segments.length ? `/${segments.join("/")}` : "";
  return { url: `${url.origin}${prefix}/reports/${project}`, publicKey: decodeURIComponent(url.username) };
}

function describe(error: unknown): { name: string; message: string; stack?: string } {
  if (error instanceof Error) {
    return { name: error.name, message: error.message, ...(error.stack ? { stack: error.stack } : {}) };
  }
  return { name: "Error", message: typeof error === "string" ? error : String(error) };
}

export function createErrorBackend(options: ErrorBackendOptions): Promise<ErrorBackend> {
  const endpoint = reportEndpoint(options.key);
  const sends = new Set<AbortController>();
  let user: string | null = null;
  let stopped = false;

  const backend: ErrorBackend = {
    async capture(error: unknown, context: ErrorContext) {
      if (stopped || !options.granted()) throw new Error("Error reporting is disabled");
      const report = {
        ...describe(error),
        level: context.level ?? "error",
        tags: context.tags ?? {},
        extra: context.extra ?? {},
        release: options.release,
        environment: options.environment,
        user: user === null ? null : { id: user },
        timestamp: new Date().toISOString(),
      };
      const controller = new AbortController();
      sends.add(controller);
      try {
        await fetch(endpoint.url, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Tessaron-Report-Key": endpoint.publicKey },
          body: JSON.stringify(report),
          credentials: "omit",
          referrerPolicy: "no-referrer",
          keepalive: false,
          signal: controller.signal,
        });
      } finally {
        sends.delete(controller);
      }
    },
    setUser(userId) {
      user = userId;
    },
    stop() {
      stopped = true;
      for (const controller of sends) controller.abort();
      sends.clear();
      user = null;
    },
  };
  return Promise.resolve(backend);
}
