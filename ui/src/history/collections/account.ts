// What the collections views know of the account: signed in or not, the
// user's address, and, for a member of an enterprise, the enterprise view and
// its summary, both read from the maker's service while signed in (again for
// each new user).
import { useQuery } from "@tanstack/react-query";
import { useAccount } from "../../account/account-context";
import { useApplication } from "../../app/application-context";
import * as enterpriseQueries from "../../items/queries/enterprise";
import type { EnterpriseView, SharingAccount } from "./sharing";

export function useSharingAccount(): SharingAccount {
  const { service } = useApplication();
  const { signedIn, user } = useAccount();
  const userId = signedIn ? (user?.id ?? null) : null;
  const summary = useQuery(enterpriseQueries.summary(service, userId));
  const view = useQuery(enterpriseQueries.view<EnterpriseView>(service, userId));
  return {
    signedIn,
    email: signedIn ? (user?.email ?? null) : null,
    enterprise: userId !== null ? (view.data ?? null) : null,
    hasEnterpriseSummary: userId !== null && Boolean(summary.data),
  };
}
