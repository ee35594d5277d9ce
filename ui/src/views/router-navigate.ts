// The router's navigation in the shape guards and pages take: a path and
// whether it replaces the current history entry.
import { useNavigate } from "@tanstack/react-router";
import { useCallback } from "react";
import type { Navigate } from "../shared/paths";

export function useRouterNavigate(): Navigate {
  const navigate = useNavigate();
  return useCallback<Navigate>(
    (to, options) => {
      const url = new URL(to, "http://page.invalid");
      const search = Object.fromEntries(url.searchParams);
      void navigate({ to: url.pathname, search, replace: options?.replace === true });
    },
    [navigate],
  );
}
