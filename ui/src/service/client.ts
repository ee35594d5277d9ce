// The one client of the maker's web service: where requests go (the API root
// under the web-app host), which of them carry the session token, the
// client's own headers, how bodies and queries are sent, which sockets may be
// opened to it, and what a failure looks like to the caller. It has no
// timeout and no retry: callers decide.

/** A request that the service answered with an error status. */
export class HttpRequestError extends Error {
  override readonly name = "HttpRequestError";
  readonly status: number;

  constructor(status: number, message: string) {
    super(message);
    this.status = status;
  }
}

/** A request that got no answer at all: refused, no network, no such host. */
export class NetworkError extends Error {
  override readonly name = "NetworkError";

  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
  }
}

/**
 * An id that cannot name a path segment: one holding a slash or a backslash.
 * Encoded, it would put "%2F" or "%5C" into the path, and such a path never
 * carries the session token (see the token's scope below), so the request
 * could only be refused. Nothing is sent; the message is for the log.
 */
export class PathSegmentError extends Error {
  override readonly name = "PathSegmentError";
}

/** An id as one URL-encoded path segment; an id holding "/" or "\\" fails with `PathSegmentError` before anything is sent. */
export function pathSegment(id: string): string {
  if (/[/\\]/.test(id)) throw new PathSegmentError(`An id holding a slash or backslash cannot name a path segment: ${JSON.stringify(id)}`);
  return encodeURIComponent(id);
}

export interface RequestFailure {
  method: string;
  /** The URL's path, never the whole URL. */
  path: string;
  status?: number;
  message: string;
}

export type SearchValue = string | number | boolean | null;

export interface RequestOptions {
  /** Each value that is not undefined becomes a parameter; an array, one per element. */
  searchParams?: Record<string, SearchValue | readonly SearchValue[] | undefined>;
  /** Sent as the JSON body with the content type "application/json". */
  json?: unknown;
  /** A raw body, sent as it is. */
  body?: BodyInit;
  headers?: HeadersInit;
  signal?: AbortSignal;
}

export interface ServiceClientOptions {
  baseURL: string;
  /** Read as each request is sent, so a sign-in or sign-out counts at once. */
  getToken?: () => string | null | undefined | Promise<string | null | undefined>;
  /** "desktop", "web", "cli" or "mcp", a slash and the version. */
  clientInfo?: string;
  onRequestFailed?: (failure: RequestFailure) => void;
}

export interface ServiceClient {
  /** The normalised base: the origin and the path without trailing slashes. */
  readonly baseURL: string;
  /** The API root: the base and "/api", without a trailing slash. */
  readonly apiRoot: string;
  get<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  post<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  put<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  patch<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  delete<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  /** The absolute URL of a path under the API root. */
  url(path: string): string;
  /** A plain request to any URL with the client's headers and cookies (unless `credentials` says otherwise); the caller reads the answer. */
  fetch(url: string | URL, init?: RequestInit): Promise<Response>;
  /** An asset's bytes; an error status fails with "Asset download failed ({status})". */
  fetchAssetBytes(itemId: string, assetId: string, init?: RequestInit): Promise<Blob>;
  /** A WebSocket to a URL the service named; one that `socketURLAllowed` refuses fails before anything is opened. */
  openSocket(url: string): WebSocket;
}

const CLIENT_KINDS = ["desktop", "web", "cli", "mcp"];
const CLIENT_VERSION = /^[A-Za-z0-9._-]{1,48}$/;
const ENCODED_SEPARATOR = /%2f|%5c/i;
const DEFAULT_ERROR_MESSAGE = "An error occurred";
/** The only hosts a socket may be opened to without TLS: the loopback stand-in of tests. */
const LOOPBACK_HOSTS = new Set(["127.0.0.1", "[::1]"]);

/** Checks a URL by the rules every base and request URL must follow. */
function parseChecked(text: string, label: "API base URL" | "Request URL"): URL {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`${label} must be an absolute URL: ${text}`);
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    throw new Error(`${label} must use http or https: ${text}`);
  }
  if (url.username !== "" || url.password !== "") {
    throw new Error(`${label} must not contain credentials`);
  }
  return url;
}

/** The base URL's checks; answers the normalised base as a URL. */
export function normaliseBaseURL(text: string): { origin: string; path: string } {
  const url = parseChecked(text, "API base URL");
  // A lone "?" or "#" leaves the parsed parts empty; the text still asked for one.
  if (text.includes("?") || text.includes("#")) {
    throw new Error(`API base URL must not contain a query or fragment: ${text}`);
  }
  if (text.includes("\\") || ENCODED_SEPARATOR.test(url.pathname)) {
    throw new Error(`API base URL path must not contain encoded or backslash separators: ${text}`);
  }
  return { origin: url.origin, path: url.pathname.replace(/\/+$/, "") };
}

/**
 * Whether a socket may be opened to a URL: wss on the service's own host and
 * port, or ws when the service itself is a plain-HTTP stand-in on the
 * loopback address. Anything else would carry what goes over the socket in
 * the clear or to another host.
 */
export function socketURLAllowed(text: string, baseURL: string): boolean {
  let url: URL;
  let service: URL;
  try {
    url = new URL(text);
    service = new URL(baseURL);
  } catch {
    return false;
  }
  const scheme =
    service.protocol === "https:" ? "wss:" : service.protocol === "http:" && LOOPBACK_HOSTS.has(service.hostname) ? "ws:" : null;
  if (scheme === null || url.protocol !== scheme || url.host !== service.host) return false;
  return url.username === "" && url.password === "" && !text.includes("#");
}

export function checkClientInfo(text: string): void {
  const slash = text.indexOf("/");
  const kind = text.slice(0, slash);
  const version = text.slice(slash + 1);
  if (slash < 0 || text.length > 64 || !CLIENT_KINDS.includes(kind) || !CLIENT_VERSION.test(version)) {
    throw new Error(`Invalid client info: ${text}`);
  }
}

/** The identity of the desktop interface. */
export function desktopClientInfo(version: string): string {
  return `desktop/${version}`;
}

/** The desktop interface's handler of failed requests: one warning each. */
export function logRequestFailure({ method, path, status, message }: RequestFailure): void {
  const code = status === undefined ? "" : ` (${status})`;
  console.warn(`[api] ${method} ${path} failed${code}: ${message}`);
}

function isAbort(error: unknown, signal: AbortSignal | null | undefined): boolean {
  return signal?.aborted === true || (error instanceof Error && error.name === "AbortError");
}

/** The message of an error answer: its body's "error" text, else the general message. */
export async function errorMessage(response: Response): Promise<string> {
  try {
    const body: unknown = JSON.parse(await response.text());
    if (typeof body === "object" && body !== null) {
      const text = (body as { error?: unknown }).error;
      if (typeof text === "string" && text !== "") return text;
    }
  } catch {
    // An unreadable or non-JSON error body carries no message.
  }
  return DEFAULT_ERROR_MESSAGE;
}

export function createServiceClient(options: ServiceClientOptions): ServiceClient {
  const base = normaliseBaseURL(options.baseURL);
  if (options.clientInfo !== undefined) checkClientInfo(options.clientInfo);
  const baseURL = base.origin + base.path;
  const apiPath = `${base.path}/api`;
  const apiRoot = base.origin + apiPath;

  function report(failure: RequestFailure): void {
    try {
      options.onRequestFailed?.(failure);
    } catch (error) {
      console.error("onRequestFailed threw:", error);
    }
  }

  function inTokenScope(url: URL): boolean {
    if (url.origin !== base.origin || ENCODED_SEPARATOR.test(url.pathname)) return false;
    return base.path === "" || url.pathname === base.path || url.pathname.startsWith(`${base.path}/`);
  }

  /** The path below the API root, or null for a URL outside it. */
  function belowApiRoot(url: URL): string | null {
    if (url.origin !== base.origin) return null;
    if (url.pathname === apiPath) return "";
    return url.pathname.startsWith(`${apiPath}/`) ? url.pathname.slice(apiPath.length + 1) : null;
  }

  async function addHeaders(url: URL, headers: Headers): Promise<void> {
    if (inTokenScope(url)) {
      const token = await options.getToken?.();
      if (token) headers.set("Authorization", `Bearer ${token}`);
    }
    const below = belowApiRoot(url);
    if (below !== null) {
      if (!below.startsWith("sync/")) headers.set("X-Tessaron-Sharing", "1");
      if (options.clientInfo !== undefined) headers.set("X-Tessaron-Client", options.clientInfo);
    }
  }

  /** Sends with the client's headers and cookies; no answer becomes a `NetworkError`. */
  async function send(url: URL, init: RequestInit): Promise<Response> {
    const headers = new Headers(init.headers);
    await addHeaders(url, headers);
    const method = (init.method ?? "GET").toUpperCase();
    try {
      // Cookies go along unless the caller leaves them out (the authentication requests do).
      return await globalThis.fetch(url, { ...init, method, headers, credentials: init.credentials ?? "include" });
    } catch (error) {
      // A cancellation is the caller's own doing, not a failure of the service.
      if (isAbort(error, init.signal)) throw error;
      const message = error instanceof Error && error.message !== "" ? error.message : "Network request failed";
      report({ method, path: url.pathname, message });
      throw new NetworkError(message, { cause: error });
    }
  }

  function apiURL(path: string): URL {
    return new URL(`${apiRoot}/${path.replace(/^\/+/, "")}`);
  }

  async function request<T>(method: string, path: string, requestOptions: RequestOptions = {}): Promise<T> {
    const url = apiURL(path);
    for (const [key, value] of Object.entries(requestOptions.searchParams ?? {})) {
      if (value === undefined) continue;
      const values: readonly SearchValue[] = Array.isArray(value) ? value : [value as SearchValue];
      for (const item of values) url.searchParams.append(key, String(item));
    }
    const headers = new Headers(requestOptions.headers);
    let body = requestOptions.body;
    if (requestOptions.json !== undefined) {
      headers.set("Content-Type", "application/json");
      body = JSON.stringify(requestOptions.json);
    }
    const init: RequestInit = { method, headers };
    if (body !== undefined) init.body = body;
    if (requestOptions.signal) init.signal = requestOptions.signal;
    const response = await send(url, init);
    if (!response.ok) {
      const message = await errorMessage(response);
      report({ method, path: url.pathname, status: response.status, message });
      throw new HttpRequestError(response.status, message);
    }
    let text: string;
    try {
      text = await response.text();
    } catch (error) {
      if (isAbort(error, requestOptions.signal)) throw error;
      const message = error instanceof Error ? error.message : "Network request failed";
      report({ method, path: url.pathname, message });
      throw new NetworkError(message, { cause: error });
    }
    // An empty success (204, or a 200 without a body) answers no value.
    if (text.trim() === "") return undefined as T;
    try {
      return JSON.parse(text) as T;
    } catch (error) {
      report({ method, path: url.pathname, status: response.status, message: (error as Error).message });
      throw error;
    }
  }

  function checkedRequestURL(url: string | URL): URL {
    const text = String(url);
    if (text === "") throw new Error("URL is required");
    return parseChecked(text, "Request URL");
  }

  const client: ServiceClient = {
    baseURL,
    apiRoot,
    get: (path, o) => request("GET", path, o),
    post: (path, o) => request("POST", path, o),
    put: (path, o) => request("PUT", path, o),
    patch: (path, o) => request("PATCH", path, o),
    delete: (path, o) => request("DELETE", path, o),
    url: (path) => apiURL(path).toString(),
    fetch: async (url, init = {}) => send(checkedRequestURL(url), init),
    async fetchAssetBytes(itemId, assetId, init = {}) {
      const url = apiURL("items/assets/content");
      url.searchParams.set("itemId", itemId);
      url.searchParams.set("assetId", assetId);
      const response = await send(url, { ...init, method: "GET" });
      if (!response.ok) {
        const message = `Asset download failed (${response.status})`;
        report({ method: "GET", path: url.pathname, status: response.status, message });
        throw new HttpRequestError(response.status, message);
      }
      return response.blob();
    },
    openSocket(url) {
      // The URL is left out of the message: it may carry credentials.
      if (!socketURLAllowed(url, baseURL)) throw new Error("Socket URL must be wss, or ws to a loopback stand-in, on the service's own host and port");
      return new WebSocket(url);
    },
  };
  return client;
}
