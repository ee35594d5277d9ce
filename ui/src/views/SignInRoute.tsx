// The sign-in page as the route "/sign-in" shows it: the route's validated
// search value and the router's navigation handed to the account's page.
import { useSearch } from "@tanstack/react-router";
import { SignInPage } from "../account/SignInPage";
import { useRouterNavigate } from "./router-navigate";

export function SignInRoute() {
  const search = useSearch({ strict: false }) as { return?: string };
  const navigate = useRouterNavigate();
  const text = search.return === undefined ? "" : `?${new URLSearchParams({ return: search.return }).toString()}`;
  return <SignInPage search={text} navigate={navigate} />;
}
