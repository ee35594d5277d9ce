// The account as views reach it: the provider that looks the session up and
// takes the host's session tokens while it is mounted, and the hooks that
// read the account, the AI consent and the entry marker.
import { createContext, useContext, useEffect, useSyncExternalStore, type ReactNode } from "react";
import type { Account, AccountState } from "./account";
import type { AiConsent, AiConsentState } from "./ai-consent";
import type { EntryChoice, EntryMarker } from "./entry";

export interface AccountContextValue {
  account: Account;
  aiConsent: AiConsent;
  entry: EntryMarker;
}

const AccountContext = createContext<AccountContextValue | null>(null);

export function AccountProvider({ value, children }: { value: AccountContextValue; children: ReactNode }) {
  const { account } = value;
  useEffect(() => {
    account.refresh().catch((error: unknown) => console.error("Session lookup failed:", error));
  }, [account]);
  useEffect(() => account.listenForSessionTokens(), [account]);
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}

export function useAccountContext(): AccountContextValue {
  const value = useContext(AccountContext);
  if (!value) throw new Error("The account is read outside its provider");
  return value;
}

export function useAccount(): AccountState & { account: Account } {
  const { account } = useAccountContext();
  const state = useSyncExternalStore(account.subscribe, account.getState);
  return { ...state, account };
}

export function useAiConsent(): AiConsentState & { consent: AiConsent } {
  const { aiConsent } = useAccountContext();
  const state = useSyncExternalStore(aiConsent.subscribe, aiConsent.getState);
  return { ...state, consent: aiConsent };
}

export function useEntry(): [EntryChoice, (choice: EntryChoice) => void] {
  const { entry } = useAccountContext();
  const choice = useSyncExternalStore(entry.subscribe, entry.get);
  return [choice, entry.set];
}
