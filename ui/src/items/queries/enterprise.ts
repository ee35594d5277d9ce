// The cache entries of the account's enterprise as the collections views and
// the settings page read it from the maker's service: its summary, its view,
// the pending invitation and the company sign-in view, keyed ["enterprise",
// kind, userId] so that each new user reads them afresh. The service's "not a
// member" answer (404 or 403) is no enterprise.
import { queryOptions } from "@tanstack/react-query";
import { HttpRequestError, type ServiceClient } from "../../service/client";

export const prefix = () => ["enterprise"] as const;

async function optional<T>(read: () => Promise<T | null | undefined>): Promise<T | null> {
  try {
    return (await read()) ?? null;
  } catch (error) {
    if (error instanceof HttpRequestError && (error.status === 404 || error.status === 403)) return null;
    throw error;
  }
}

export function summary(service: Pick<ServiceClient, "get">, userId: string | null) {
  return queryOptions({
    queryKey: [...prefix(), "summary", userId] as const,
    queryFn: () => optional(() => service.get<{ name?: string } | null>("enterprise/summary")),
    enabled: userId !== null,
  });
}

export function view<T>(service: Pick<ServiceClient, "get">, userId: string | null) {
  return queryOptions({
    queryKey: [...prefix(), "view", userId] as const,
    queryFn: () => optional(() => service.get<T | null>("enterprise")),
    enabled: userId !== null,
  });
}

/** The invitation waiting for the account, or null. */
export function pendingInvitation<T>(service: Pick<ServiceClient, "get">, userId: string | null) {
  return queryOptions({
    queryKey: [...prefix(), "pending", userId] as const,
    queryFn: () => optional(() => service.get<T | null>("enterprise/invitations/pending")),
    enabled: userId !== null,
  });
}

/** The company sign-in view, or null for an account that may not see it. */
export function companySignIn<T>(service: Pick<ServiceClient, "get">, userId: string | null) {
  return queryOptions({
    queryKey: [...prefix(), "sso", userId] as const,
    queryFn: () => optional(() => service.get<T | null>("enterprise/sso")),
    enabled: userId !== null,
  });
}
