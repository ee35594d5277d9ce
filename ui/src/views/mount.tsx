// Creates the router and renders the interface into the root element, unless
// that element already has content, and marks the first frame drawn after it
// ("tessaron:first-paint", read by the start benchmark). An element that
// loses the focus is drawn without it from then on.
import { StrictMode } from "react";
import "../shared/styles";
import { createRoot } from "react-dom/client";
import type { Application } from "../app/application";
import { panelItemActions, type ItemActions } from "../items/replay/actions";
import { sharedScreenshotHandOver, type ScreenshotHandOverStore } from "../items/capture/screenshot";
import { sharedSettingsStore, type SettingsStore } from "../settings/store";
import { App } from "./App";
import { restyleOnFocusLoss } from "./focus-restyle";
import { createAppRouter } from "./router";

export function mountApplication(application: Application, element: HTMLElement | null = document.getElementById("root")) {
  if (!element) throw new Error("The document has no root element");
  if (element.childElementCount > 0 || (element.textContent ?? "").trim() !== "") return;
  // A driven session (the program's end-to-end tests) may reach the application, the settings,
  // the screenshot hand-over and the rows' item actions.
  if (navigator.webdriver)
    Object.assign(
      window as {
        tessaronInterface?: Application;
        tessaronSettings?: SettingsStore;
        tessaronScreenshots?: ScreenshotHandOverStore;
        tessaronItemActions?: ItemActions;
      },
      {
        tessaronInterface: application,
        tessaronSettings: sharedSettingsStore(),
        tessaronScreenshots: sharedScreenshotHandOver(),
        ...(application.host.clipboard && { tessaronItemActions: panelItemActions(application.host.clipboard, application.assets) }),
      },
    );
  restyleOnFocusLoss();
  const router = createAppRouter();
  createRoot(element).render(
    <StrictMode>
      <App application={application} router={router} />
    </StrictMode>,
  );
  requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("tessaron:first-paint")));
}
