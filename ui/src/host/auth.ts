// The desktop host's sign-in port: one shared, counted preparation (a PKCE
// verifier and S256 challenge made with WebCrypto, and the native loopback
// listener started with its port and state), the callback path the service
// sends the browser back to, and the single-use exchange of the code that
// the listener hands over as "oauth_token" for a session token, sent through
// the service client without cookies.
import { HttpRequestError, type ServiceClient } from "../service/client";
import { subscribe, type Channel } from "./channel";
import { NATIVE_EVENTS, nativeCommands } from "./generated/commands";
import type { OauthStart } from "./native";

export type { OauthStart };

export interface AuthPort {
  /** Prepares (or joins) the sign-in; answers its release function. */
  prepare(): Promise<() => void>;
  /** The callback path, relative to the web-app host, with the prepared values when there are any. */
  magicLinkCallbackURL(): string;
  /** Registers a listener of the session tokens that code exchanges obtain; answers its stop function. */
  onSessionToken(listener: (token: string) => void): () => void;
  isMagicLinkCallback?: () => boolean;
}

export const OAUTH_TOKEN_EVENT = NATIVE_EVENTS.oauthToken;
export const DESKTOP_CLIENT_ID = "tessaron-desktop";
export const CALLBACK_PATH = "/app-auth";

function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replaceAll("+", "-").replaceAll("/", "_").replace(/=+$/, "");
}

/** A PKCE pair: 32 random bytes as the verifier, its SHA-256 digest as the challenge, both in Base64url. */
export async function pkcePair(crypto: Crypto = globalThis.crypto): Promise<{ verifier: string; challenge: string }> {
  const verifier = base64url(crypto.getRandomValues(new Uint8Array(32)));
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return { verifier, challenge: base64url(new Uint8Array(digest)) };
}

interface Prepared {
  server: OauthStart;
  /** Spent by the first accepted callback. */
  verifier: string | null;
  challenge: string;
}

function isExchangeAnswer(value: unknown): value is { access_token: string } {
  if (typeof value !== "object" || value === null) return false;
  const answer = value as Record<string, unknown>;
  return (
    typeof answer.access_token === "string" &&
    answer.access_token !== "" &&
    answer.token_type === "Bearer" &&
    typeof answer.expires_in === "number" &&
    Number.isFinite(answer.expires_in) &&
    answer.expires_in > 0
  );
}

export interface DesktopAuthOptions {
  channel: Pick<Channel, "invoke" | "listen">;
  /** The client of the maker's service: the exchange goes through it, and its base is that of the success page. */
  service: Pick<ServiceClient, "baseURL" | "apiRoot" | "url" | "fetch">;
  crypto?: Crypto;
}

export function createDesktopAuth(options: DesktopAuthOptions): AuthPort {
  const { channel, service } = options;
  const native = nativeCommands(channel);
  const listeners = new Set<(token: string) => void>();
  let count = 0;
  let preparation: Promise<Prepared> | null = null;
  let prepared: Prepared | null = null;
  let lastCode: string | null = null;
  // The stop of the last listener; a new start waits for it, so that the stop never ends its successor.
  let stopping: Promise<unknown> = Promise.resolve();

  async function startPreparation(): Promise<Prepared> {
    const { verifier, challenge } = await pkcePair(options.crypto);
    await stopping;
    const server = await native.startOauthServer({ redirectUrl: `${service.baseURL}/sign-in-success` });
    const made: Prepared = { server, verifier, challenge };
    prepared = made;
    return made;
  }

  async function exchange(code: string, state: string, verifier: string): Promise<string> {
    const response = await service.fetch(service.url("auth/native/token"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      credentials: "omit",
      body: JSON.stringify({
        code,
        client_id: DESKTOP_CLIENT_ID,
        state,
        code_verifier: verifier,
        audience: service.apiRoot,
      }),
    });
    if (!response.ok) throw new HttpRequestError(response.status, "Authorization code exchange refused");
    let answer: unknown;
    try {
      answer = await response.json();
    } catch {
      answer = null;
    }
    if (!isExchangeAnswer(answer)) throw new Error("Invalid authorization code exchange response");
    return answer.access_token;
  }

  async function handle(payload: unknown): Promise<void> {
    const current = prepared;
    if (!current || current.verifier === null || count <= 0) return;
    if (typeof payload !== "object" || payload === null || "token" in payload) return;
    const code = (payload as { code?: unknown }).code;
    if (typeof code !== "string" || code === "" || code === lastCode) return;
    const verifier = current.verifier;
    current.verifier = null;
    lastCode = code;
    let token: string;
    try {
      token = await exchange(code, current.server.state, verifier);
    } catch (error) {
      console.error("Failed to exchange authorization code", error);
      return;
    }
    if (prepared !== current || count <= 0) return;
    for (const listener of [...listeners]) listener(token);
  }

  return {
    async prepare() {
      count += 1;
      preparation ??= startPreparation();
      const mine = preparation;
      try {
        await mine;
      } catch (error) {
        count -= 1;
        if (preparation === mine) {
          preparation = null;
          prepared = null;
        }
        throw error;
      }
      let released = false;
      return () => {
        if (released) return;
        released = true;
        count -= 1;
        if (count > 0) return;
        if (prepared) prepared.verifier = null;
        prepared = null;
        preparation = null;
        stopping = native
          .stopOauthServer()
          .catch((error: unknown) => console.error("Failed to stop magic-link callback listener", error));
      };
    },
    magicLinkCallbackURL() {
      if (!prepared || prepared.verifier === null) return CALLBACK_PATH;
      const query = new URLSearchParams({
        port: String(prepared.server.port),
        state: prepared.server.state,
        code_challenge: prepared.challenge,
        code_challenge_method: "S256",
      });
      return `${CALLBACK_PATH}?${query.toString()}`;
    },
    onSessionToken(listener) {
      listeners.add(listener);
      const stop = subscribe<unknown>(
        channel,
        OAUTH_TOKEN_EVENT,
        (payload) => void handle(payload),
        "Failed to listen for magic-link callbacks",
      );
      return () => {
        listeners.delete(listener);
        stop();
      };
    },
  };
}
