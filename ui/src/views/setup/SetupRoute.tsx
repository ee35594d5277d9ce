// The set-up page as the route "/setup" shows it: the application's host and
// the router's navigation handed to the page.
import { useApplication } from "../../app/application-context";
import { useRouterNavigate } from "../navigate";
import { SetupPage } from "./SetupPage";

export function SetupRoute() {
  const { host } = useApplication();
  const navigate = useRouterNavigate();
  return <SetupPage host={host} navigate={navigate} />;
}
