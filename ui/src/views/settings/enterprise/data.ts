// What the settings page reads of the account's enterprise while signed in:
// the enterprise view and the pending invitation (the administration area),
// the company sign-in view, and how each area fetches its data again after
// a change (the administration area also the summary the title bar shows).
import { QueryClientContext, useQuery, type QueryClient } from "@tanstack/react-query";
import { useCallback, useContext, useEffect, useState } from "react";
import { useAccount } from "../../../account/account-context";
import { useApplication } from "../../../app/application-context";
import * as queries from "../../../items/queries/enterprise";
import { createItemsQueryClient } from "../../../items/runtime";
import type { ServiceClient } from "../../../service/client";
import type { CompanySignInView, EnterpriseAdminView, PendingInvitation } from "./model";

export interface EnterpriseData {
  service: ServiceClient;
  /** The signed-in user's id, or null. */
  userId: string | null;
  view: EnterpriseAdminView | null;
  pending: PendingInvitation | null;
  sso: CompanySignInView | null;
  refetchAdministration(): Promise<unknown>;
  refetchCompanySignIn(): Promise<unknown>;
}

/** The frame's query cache, or one of the page's own where the frame has none (an interface without items). */
function useQueryCache(): QueryClient {
  const shared = useContext(QueryClientContext);
  const [own] = useState(() => (shared ? null : createItemsQueryClient()));
  useEffect(() => {
    if (!own) return;
    own.mount();
    return () => own.unmount();
  }, [own]);
  return shared ?? own!;
}

export function useEnterpriseData(): EnterpriseData {
  const { service } = useApplication();
  const { signedIn, user } = useAccount();
  const userId = signedIn ? (user?.id ?? null) : null;
  const queryClient = useQueryCache();
  const view = useQuery(queries.view<EnterpriseAdminView>(service, userId), queryClient);
  const pending = useQuery(queries.pendingInvitation<PendingInvitation>(service, userId), queryClient);
  const sso = useQuery(queries.companySignIn<CompanySignInView>(service, userId), queryClient);
  const refetchAdministration = useCallback(
    () =>
      Promise.all(
        [queries.view(service, userId), queries.pendingInvitation(service, userId), queries.summary(service, userId)].map((q) =>
          // The summary is fetched again even while no view shows it.
          queryClient.invalidateQueries({ queryKey: q.queryKey, exact: true, refetchType: "all" }),
        ),
      ),
    [queryClient, service, userId],
  );
  const refetchCompanySignIn = useCallback(
    () => queryClient.invalidateQueries({ queryKey: queries.companySignIn(service, userId).queryKey, exact: true }),
    [queryClient, service, userId],
  );
  return {
    service,
    userId,
    view: userId !== null ? (view.data ?? null) : null,
    pending: userId !== null ? (pending.data ?? null) : null,
    sso: userId !== null ? (sso.data ?? null) : null,
    refetchAdministration,
    refetchCompanySignIn,
  };
}
