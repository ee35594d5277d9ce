// The update-status ping of the web app: a plain GET of
// "/api/desktop/update-status?version=..." on the web app's origin, without
// the client's headers or cookies, never cached, given up after 5 s. Its
// answer and its failure are ignored: it never affects the update check.
export const UPDATE_STATUS_PATH = "/api/desktop/update-status";
export const UPDATE_STATUS_TIMEOUT_MS = 5_000;

export interface UpdateStatusOptions {
  origin: string;
  version: string;
  fetch?: typeof fetch | undefined;
}

/** Sends the ping and returns at once. */
export function sendUpdateStatus({ origin, version, fetch: send = globalThis.fetch }: UpdateStatusOptions): void {
  try {
    const url = new URL(UPDATE_STATUS_PATH, origin);
    url.searchParams.set("version", version);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), UPDATE_STATUS_TIMEOUT_MS);
    void send(url.toString(), { method: "GET", credentials: "omit", cache: "no-store", signal: controller.signal })
      .then((response) => response.body?.cancel())
      .catch(() => undefined)
      .finally(() => clearTimeout(timer));
  } catch {
    // A ping that cannot even be sent changes nothing.
  }
}
