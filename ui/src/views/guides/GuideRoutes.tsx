// The guide pages as their routes show them: "/hiding" and "/window-manager"
// with the application's host, the router's navigation and, for the guide,
// the route's validated manager.
import { useSearch } from "@tanstack/react-router";
import { useApplication } from "../../app/application-context";
import { PATHS } from "../../shared/paths";
import { useRouterNavigate } from "../navigate";
import { HidingPage } from "./HidingPage";
import { WindowManagerPage } from "./WindowManagerPage";

export function HidingRoute() {
  const { host } = useApplication();
  const navigate = useRouterNavigate();
  return <HidingPage host={host} navigate={navigate} />;
}

export function WindowManagerRoute() {
  const { host } = useApplication();
  const { manager } = useSearch({ from: PATHS.windowManager });
  const navigate = useRouterNavigate();
  return <WindowManagerPage host={host} manager={manager} navigate={navigate} />;
}
