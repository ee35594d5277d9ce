// The settings page as the route "/settings" shows it: the application's host
// and the router's navigation.
import { useApplication } from "../../app/application-context";
import { useRouterNavigate } from "../navigate";
import { SettingsPage } from "./SettingsPage";

export function SettingsRoute() {
  const { host } = useApplication();
  const navigate = useRouterNavigate();
  return <SettingsPage host={host} navigate={navigate} />;
}
