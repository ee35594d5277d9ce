// The credential-backed storage: a storage facade over the web view's local
// storage in which the session token is diverted to an in-memory cache backed
// by the keyring vault (the native session-token commands), and the token
// store read by the service client. The vault may be slow (pending mode until
// it answers), unusable (fallback mode: the sign-in lasts until the program
// quits) or fail now and then (reported, the cache keeps its value).
import type { Invoke } from "../host/channel";
import { nativeCommands } from "../host/generated/commands";
import { LEGACY_SESSION_TOKEN_KEY } from "../shared/keys";
import { formatMessage } from "../shared/catalogue";
import { accountMessages } from "./messages";

/** The key diverted to the vault (and the one an earlier version left the token under). */
export const SESSION_TOKEN_KEY = LEGACY_SESSION_TOKEN_KEY;

/** How long the start waits for the vault's first answer. */
export const VAULT_READ_TIMEOUT_MS = 4_000;

/** The native session-token commands. */
export interface TokenVault {
  get(): Promise<string | null>;
  set(token: string): Promise<void>;
  delete(): Promise<void>;
}

export function vaultOf(invoke: Invoke): TokenVault {
  const native = nativeCommands({ invoke });
  return {
    get: async () => (await native.getSessionToken()) ?? null,
    set: async (token) => {
      await native.setSessionToken({ token });
    },
    delete: async () => {
      await native.deleteSessionToken();
    },
  };
}

export type StorageMode = "vault" | "pending" | "fallback";
export type VaultOperation = "read" | "save" | "remove";

export interface CredentialStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  readonly mode: StorageMode;
  /** Resolves once every queued vault operation has run. */
  flush(): Promise<void>;
}

export interface CredentialStorageOptions {
  vault: TokenVault;
  local?: Pick<Storage, "getItem" | "setItem" | "removeItem">;
  timeoutMs?: number;
  /** Shows a failure the user must see (an error toast). */
  showError?: (message: string) => void;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/** Whether a vault failure means the keyring cannot be used at all. */
export function isUnusableStore(error: unknown): boolean {
  return /^(NoStorageAccess|PlatformFailure)\b/.test(messageOf(error));
}

/**
 * Opens the storage: reads the vault (moving a token left in local storage by
 * an earlier version into it) and resolves within `timeoutMs` whatever the
 * vault does.
 */
export async function openCredentialStorage(options: CredentialStorageOptions): Promise<CredentialStorage> {
  const { vault } = options;
  const local = options.local ?? window.localStorage;
  const timeoutMs = options.timeoutMs ?? VAULT_READ_TIMEOUT_MS;
  const showError = options.showError ?? (() => undefined);

  let mode: StorageMode = "vault";
  let cache: string | null = null;
  let warned = false;
  // While pending: whether the token was written, so the write wins over the vault's late answer.
  let writtenWhilePending = false;
  let queue: Promise<void> = Promise.resolve();

  const warn = (reason: string) => {
    if (warned) return;
    warned = true;
    console.warn(`The credential store is not in use; the sign-in is kept in memory: ${reason}`);
  };
  const report = (operation: VaultOperation, error: unknown) => {
    const message = messageOf(error);
    console.error(`Credential store ${operation} failed: ${message}`);
    showError(formatMessage(accountMessages, "credentialStore.failed", { operation, message }));
  };
  const toFallback = (error: unknown) => {
    mode = "fallback";
    warn(messageOf(error));
  };
  /** A token still in local storage goes into the cache and out of local storage. */
  const takeLeftover = () => {
    const leftover = local.getItem(SESSION_TOKEN_KEY);
    if (leftover === null) return;
    cache = leftover;
    local.removeItem(SESSION_TOKEN_KEY);
  };

  const read = async (): Promise<string | null> => {
    const token = await vault.get();
    if (token !== null) return token;
    const legacy = local.getItem(SESSION_TOKEN_KEY);
    if (legacy === null) return null;
    await vault.set(legacy);
    local.removeItem(SESSION_TOKEN_KEY);
    return legacy;
  };

  const enqueue = (operation: VaultOperation, run: () => Promise<void>) => {
    queue = queue.then(async () => {
      // Once the store is known to be unusable, nothing more is sent to it.
      if (mode === "fallback") return;
      try {
        await run();
      } catch (error) {
        if (isUnusableStore(error)) toFallback(error);
        else report(operation, error);
      }
    });
  };
  const save = (token: string) =>
    enqueue("save", async () => {
      await vault.set(token);
      local.removeItem(SESSION_TOKEN_KEY);
    });
  const remove = () => enqueue("remove", () => vault.delete());

  // The late end of a read that outlived the time-out.
  const settleLate = async (first: Promise<string | null>) => {
    let token: string | null;
    try {
      token = await first.catch((error: unknown) => {
        if (isUnusableStore(error)) throw error;
        return read();
      });
    } catch (error) {
      if (isUnusableStore(error)) toFallback(error);
      else {
        report("read", error);
        mode = "vault";
      }
      if (!writtenWhilePending) takeLeftover();
      return;
    }
    mode = "vault";
    if (!writtenWhilePending) {
      cache = token;
      return;
    }
    if (cache === null) remove();
    else save(cache);
  };

  const first = read();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const outcome = await Promise.race([
    first.then(
      (token) => ({ kind: "answer" as const, token }),
      (error: unknown) => ({ kind: "failure" as const, error }),
    ),
    new Promise<{ kind: "timeout" }>((resolve) => {
      timer = setTimeout(() => resolve({ kind: "timeout" }), timeoutMs);
    }),
  ]);
  clearTimeout(timer);
  if (outcome.kind === "answer") {
    cache = outcome.token;
  } else if (outcome.kind === "failure") {
    if (isUnusableStore(outcome.error)) toFallback(outcome.error);
    else report("read", outcome.error);
    takeLeftover();
  } else {
    mode = "pending";
    warn(`no answer from the credential store within ${timeoutMs} ms`);
    void settleLate(first);
  }

  return {
    get mode() {
      return mode;
    },
    getItem(key) {
      return key === SESSION_TOKEN_KEY ? cache : local.getItem(key);
    },
    setItem(key, value) {
      if (key !== SESSION_TOKEN_KEY) {
        local.setItem(key, value);
        return;
      }
      cache = value;
      if (mode === "pending") writtenWhilePending = true;
      else if (mode === "vault") save(value);
    },
    removeItem(key) {
      if (key !== SESSION_TOKEN_KEY) {
        local.removeItem(key);
        return;
      }
      cache = null;
      if (mode === "pending") writtenWhilePending = true;
      else if (mode === "vault") {
        local.removeItem(SESSION_TOKEN_KEY);
        remove();
      }
    },
    flush: () => queue,
  };
}

/** The session token as the service client and the account read and write it. */
export interface TokenStore {
  get(): string | null;
  set(token: string): void;
  clear(): void;
}

export function createTokenStore(storage: Pick<CredentialStorage, "getItem" | "setItem" | "removeItem">): TokenStore {
  return {
    get: () => storage.getItem(SESSION_TOKEN_KEY),
    set: (token) => storage.setItem(SESSION_TOKEN_KEY, token),
    clear: () => storage.removeItem(SESSION_TOKEN_KEY),
  };
}

/** A token store for a host without a vault: memory only. */
export function memoryTokenStore(): TokenStore {
  let token: string | null = null;
  return {
    get: () => token,
    set: (value) => {
      token = value;
    },
    clear: () => {
      token = null;
    },
  };
}
