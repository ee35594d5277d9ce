// The settings page as the route "/settings" shows it: the application's host
// and the router's navigation. The window-manager entry leads to the guide's
// page, which has not landed yet: until it does, the entry stays out.
import { useApplication } from "../../app/application-context";
import { useRouterNavigate } from "../navigate";
import { SettingsPage } from "./SettingsPage";

export function SettingsRoute() {
  const { host } = useApplication();
  const navigate = useRouterNavigate();
  return <SettingsPage host={host} navigate={navigate} windowManagerGuide={false} />;
}
