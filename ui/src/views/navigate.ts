// The pages' navigation through the registered router: a typed page path and
// that page's search values, handed to the router's typed navigate.
import { useNavigate } from "@tanstack/react-router";
import { useCallback } from "react";
import type { Navigate, PagePath } from "../shared/paths";

export function useRouterNavigate(): Navigate {
  const navigate = useNavigate();
  return useCallback<Navigate>(
    (to: PagePath, options?: { replace?: boolean; search?: object }) =>
      void navigate({ to, search: options?.search ?? {}, replace: options?.replace === true }),
    [navigate],
  );
}
