// The user's consent to AI features as the service keeps it: read while a
// user is signed in (nothing is read signed out), granted with the version
// of the last answer, revoked, and read again on request. Views read it
// through useAiConsent (account-context.tsx).
import type { ServiceClient } from "../service/client";
import type { Account } from "./account";

export interface ConsentAnswer {
  status: string;
  version: string;
}

export interface AiConsentState {
  status: string | null;
  granted: boolean;
  isLoading: boolean;
  isGranting: boolean;
  isRevoking: boolean;
}

export interface AiConsent {
  getState(): AiConsentState;
  subscribe(listener: () => void): () => void;
  grant(): Promise<void>;
  revoke(): Promise<void>;
  /** Reads again; answers whether the consent is now granted. */
  refresh(): Promise<boolean>;
  /** Stops following the account. */
  dispose(): void;
}

const CONSENT_PATH = "ai-consent";

function answerOf(value: unknown): ConsentAnswer | null {
  if (typeof value !== "object" || value === null) return null;
  const { status, version } = value as { status?: unknown; version?: unknown };
  if (typeof status !== "string") return null;
  return { status, version: typeof version === "string" ? version : String(version ?? "") };
}

export function createAiConsent(service: ServiceClient, account: Account): AiConsent {
  let answer: ConsentAnswer | null = null;
  let flags = { isLoading: false, isGranting: false, isRevoking: false };
  let state: AiConsentState = { status: null, granted: false, ...flags };
  let userId: string | null = null;
  let reads = 0;
  const listeners = new Set<() => void>();

  const publish = () => {
    const status = answer?.status ?? null;
    state = { status, granted: status === "granted", ...flags };
    for (const listener of [...listeners]) listener();
  };
  const setFlags = (change: Partial<typeof flags>) => {
    flags = { ...flags, ...change };
    publish();
  };

  async function read(): Promise<boolean> {
    if (userId === null) return false;
    const mine = ++reads;
    const owner = userId;
    setFlags({ isLoading: true });
    try {
      const value = answerOf(await service.get(CONSENT_PATH));
      if (mine === reads && owner === userId) answer = value;
    } finally {
      if (mine === reads) setFlags({ isLoading: false });
    }
    return answer?.status === "granted";
  }

  const follow = () => {
    const next = account.getState().signedIn ? account.getState().userId : null;
    if (next === userId) return;
    userId = next;
    answer = null;
    reads += 1;
    flags = { isLoading: false, isGranting: false, isRevoking: false };
    publish();
    if (userId !== null) read().catch((error: unknown) => console.error("Failed to read the AI consent:", error));
  };
  const stop = account.subscribe(follow);
  follow();

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    async grant() {
      if (!answer) return;
      setFlags({ isGranting: true });
      try {
        answer = answerOf(await service.post(CONSENT_PATH, { json: { version: answer.version } })) ?? answer;
      } finally {
        setFlags({ isGranting: false });
      }
    },
    async revoke() {
      setFlags({ isRevoking: true });
      try {
        answer = answerOf(await service.delete(CONSENT_PATH)) ?? answer;
      } finally {
        setFlags({ isRevoking: false });
      }
    },
    refresh: read,
    dispose: stop,
  };
}
