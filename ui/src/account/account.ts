// The account session: the session lookup, signing in with a session token,
// signing out with the local reset that keeps recovery records, deleting the
// account, the e-mail sign-in link and company sign-in. Its state is a small
// store that views read through useAccount (account-context.tsx).
import type { AuthPort } from "../host/auth";
import { formatMessage } from "../shared/catalogue";
import { HttpRequestError, type ServiceClient } from "../service/client";
import type { TokenStore } from "./credential-storage";
import { accountMessages } from "./messages";

export interface AccountUser {
  id: string;
  email: string;
}

export interface AccountState {
  signedIn: boolean;
  userId: string | null;
  user: AccountUser | null;
  /** The first lookup has finished. */
  settled: boolean;
  /** A lookup is under way. */
  isLoading: boolean;
  /** A failed account deletion raised it; the credential-error dialog shows while it is set. */
  credentialError: boolean;
}

/** The local reset that signing out and account deletion run (the items data layer's). */
export type LocalReset = (options: { preserveRecovery: boolean }) => Promise<void>;

export type CompanySignIn =
  | { kind: "available"; providerId: string; label: string; required: boolean }
  | { kind: "required_unavailable" }
  | { kind: "none" };

export interface Account {
  getState(): AccountState;
  subscribe(listener: () => void): () => void;
  /** Looks the session up again. */
  refresh(): Promise<void>;
  signUserIn(token: string): Promise<void>;
  signOut(localReset?: LocalReset): Promise<void>;
  deleteAccount(localReset?: LocalReset): Promise<void>;
  signInWithMagicLink(email: string, destination?: string): Promise<void>;
  prepareSignIn(): Promise<() => void>;
  resolveCompanySignIn(email: string): Promise<CompanySignIn>;
  startCompanySignIn(providerId: string): Promise<void>;
  clearCredentialError(): void;
  /** Takes the session tokens of the host's code exchanges for the interface's lifetime; answers the stop. */
  listenForSessionTokens(): () => void;
}

export interface AccountOptions {
  service: ServiceClient;
  /** Absent on a host that signs in with cookies. */
  tokenStore: TokenStore | null;
  auth?: AuthPort;
  /** The reset run when a caller names none. */
  resetLocalData: LocalReset;
  openUrl?: (url: string) => Promise<void>;
  /** Shows a failure the user must see (an error toast). */
  showError?: (message: string) => void;
}

export const NO_TOKEN_STORE = "This host signs in with cookies, not tokens";

/**
 * Whether the service refused a request for the session itself. Only then is
 * the session said to have expired: a lost connection or a failing service
 * leaves the user signed in, with a plain error.
 */
export function isSessionRefusal(error: unknown): boolean {
  return error instanceof HttpRequestError && error.status === 401;
}

function userOf(answer: unknown): AccountUser | null {
  if (typeof answer !== "object" || answer === null) return null;
  const user = (answer as { user?: unknown }).user;
  if (typeof user !== "object" || user === null) return null;
  const { id, email } = user as { id?: unknown; email?: unknown };
  if (typeof id !== "string" || id === "") return null;
  return { id, email: typeof email === "string" ? email : "" };
}

function companySignInOf(answer: unknown): CompanySignIn {
  if (typeof answer !== "object" || answer === null) return { kind: "none" };
  const value = answer as Record<string, unknown>;
  if (value.kind === "required_unavailable") return { kind: "required_unavailable" };
  if (value.kind === "available" && typeof value.providerId === "string" && typeof value.label === "string")
    return { kind: "available", providerId: value.providerId, label: value.label, required: value.required === true };
  return { kind: "none" };
}

async function serviceMessage(response: Response): Promise<string | null> {
  try {
    const body = (await response.json()) as { message?: unknown; error?: unknown } | null;
    for (const text of [body?.message, body?.error]) if (typeof text === "string" && text !== "") return text;
  } catch {
    // No readable message.
  }
  return null;
}

export function createAccount(options: AccountOptions): Account {
  const { service, tokenStore, auth } = options;
  const base = service.baseURL;
  let state: AccountState = {
    signedIn: false,
    userId: null,
    user: null,
    settled: false,
    isLoading: false,
    credentialError: false,
  };
  const listeners = new Set<() => void>();
  let lookups = 0;

  const update = (change: Partial<AccountState>) => {
    state = { ...state, ...change };
    for (const listener of [...listeners]) listener();
  };

  /** A request of the authentication service: the bearer token given, never cookies. */
  const authRequest = (path: string, init: RequestInit & { bearer?: string | null } = {}) => {
    const { bearer, ...rest } = init;
    const headers = new Headers(rest.headers);
    if (bearer) headers.set("Authorization", `Bearer ${bearer}`);
    return service.fetch(`${base}/api/auth${path}`, { ...rest, headers, credentials: "omit" });
  };

  async function refresh(): Promise<void> {
    const mine = ++lookups;
    const token = tokenStore?.get() ?? null;
    if (token === null) {
      update({ signedIn: false, userId: null, user: null, settled: true, isLoading: false });
      return;
    }
    update({ isLoading: true });
    let user: AccountUser | null;
    try {
      const response = await authRequest("/get-session", { bearer: token });
      if (!response.ok) throw new Error(`The session lookup was answered with ${response.status}`);
      const text = await response.text();
      user = userOf(text.trim() === "" ? null : JSON.parse(text));
    } catch (error) {
      console.error("Session lookup failed:", error);
      if (mine === lookups) update({ settled: true, isLoading: false });
      return;
    }
    if (mine !== lookups) return;
    update({ signedIn: user !== null, userId: user?.id ?? null, user, settled: true, isLoading: false });
  }

  const account: Account = {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    refresh,
    async signUserIn(token) {
      if (!tokenStore) throw new Error(NO_TOKEN_STORE);
      tokenStore.set(token);
      await refresh();
    },
    async signOut(localReset = options.resetLocalData) {
      const remembered = tokenStore?.get() ?? null;
      tokenStore?.clear();
      if (state.signedIn) {
        try {
          const response = await authRequest("/sign-out", {
            method: "POST",
            bearer: remembered,
            headers: { "Content-Type": "application/json" },
            body: "{}",
          });
          if (!response.ok) throw new Error(`The sign-out was answered with ${response.status}`);
        } catch (error) {
          console.error("Error signing out:", error);
        }
      }
      await localReset({ preserveRecovery: true });
      await refresh();
    },
    async deleteAccount(localReset = options.resetLocalData) {
      if (!state.signedIn) return;
      try {
        await service.post("clear-user-data", { json: {} });
        tokenStore?.clear();
        await localReset({ preserveRecovery: false });
        await refresh();
      } catch (error) {
        console.error("Error deleting account:", error);
        if (isSessionRefusal(error)) update({ credentialError: true });
        else options.showError?.(formatMessage(accountMessages, "deleteAccount.failed"));
        throw error;
      }
    },
    async signInWithMagicLink(email) {
      // The destination never changes the callback: the listener's page sends the browser on.
      const callbackURL = auth?.magicLinkCallbackURL() ?? "/app-auth";
      const response = await authRequest("/sign-in/magic-link", {
        method: "POST",
        bearer: tokenStore?.get() ?? null,
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email, callbackURL }),
      });
      if (!response.ok) throw new Error((await serviceMessage(response)) ?? "Failed to send magic link");
    },
    async prepareSignIn() {
      if (!auth) throw new Error("This host has no sign-in port");
      return auth.prepare();
    },
    async resolveCompanySignIn(email) {
      return companySignInOf(await service.post("sso/resolve", { json: { email } }));
    },
    async startCompanySignIn(providerId) {
      const query = new URLSearchParams({ providerId });
      const callback = auth?.magicLinkCallbackURL();
      if (callback) query.set("callback", callback);
      const url = `${base}/api/sso/start?${query.toString()}`;
      if (!options.openUrl) throw new Error("This host cannot open the browser");
      await options.openUrl(url);
    },
    clearCredentialError() {
      if (state.credentialError) update({ credentialError: false });
    },
    listenForSessionTokens() {
      if (!auth) return () => undefined;
      return auth.onSessionToken((token) => {
        account.signUserIn(token).catch((error: unknown) => console.error("Failed to sign in from OAuth callback:", error));
      });
    },
  };
  return account;
}
