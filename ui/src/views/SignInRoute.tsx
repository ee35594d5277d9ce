// The sign-in page as the route "/sign-in" shows it: the route's validated
// search values and the router's navigation handed to the account's page.
import { useSearch } from "@tanstack/react-router";
import { SignInPage } from "../account/SignInPage";
import { PATHS } from "../shared/paths";
import { useRouterNavigate } from "./navigate";

export function SignInRoute() {
  const search = useSearch({ from: PATHS.signIn });
  const navigate = useRouterNavigate();
  return <SignInPage search={search} navigate={navigate} />;
}
