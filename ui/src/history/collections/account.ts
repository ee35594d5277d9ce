// What the collections views know of the account: signed in or not, the
// user's address, and, for a member of an enterprise, the enterprise view and
// its summary, both read from the maker's service while signed in (again for
// each new user).
import { useQuery } from "@tanstack/react-query";
import { useAccount } from "../../account/account-context";
import { useApplication } from "../../app/application-context";
import { HttpRequestError } from "../../service/client";
import type { EnterpriseView, SharingAccount } from "./sharing";

/** An enterprise read that the service answers with "not a member" counts as none. */
async function optional<T>(read: () => Promise<T>): Promise<T | null> {
  try {
    return ((await read()) ?? null) as T | null;
  } catch (error) {
    if (error instanceof HttpRequestError && (error.status === 404 || error.status === 403)) return null;
    throw error;
  }
}

export function useSharingAccount(): SharingAccount {
  const { service } = useApplication();
  const { signedIn, user } = useAccount();
  const userId = signedIn ? (user?.id ?? null) : null;
  const summary = useQuery({
    queryKey: ["enterprise", "summary", userId],
    queryFn: () => optional(() => service.get<{ name?: string } | null>("enterprise/summary")),
    enabled: userId !== null,
  });
  const view = useQuery({
    queryKey: ["enterprise", "view", userId],
    queryFn: () => optional(() => service.get<EnterpriseView | null>("enterprise")),
    enabled: userId !== null,
  });
  return {
    signedIn,
    email: signedIn ? (user?.email ?? null) : null,
    enterprise: userId !== null ? (view.data ?? null) : null,
    hasEnterpriseSummary: userId !== null && Boolean(summary.data),
  };
}
