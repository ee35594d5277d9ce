// Creates the router and renders the interface into the root element, unless
// that element already has content, and marks the first frame drawn after it
// ("tessaron:first-paint", read by the start benchmark). The router's first
// load (its matches and the page's code) runs before the first render, so
// that render draws the frame and the page at once, rather than an empty
// router first and then the page in a transition. A start that opens on the
// history asks for the list's first page beside that load (readFirstPage).
// An element that loses the focus is drawn without it from then on.
import { StrictMode } from "react";
import "../shared/styles";
import { createRoot } from "react-dom/client";
import type { Application } from "../app/application";
import { panelItemActions, type ItemActions } from "../items/replay/actions";
import { sharedScreenshotHandOver, type ScreenshotHandOverStore } from "../items/capture/screenshot";
import { sharedSettingsStore, type SettingsStore } from "../settings/store";
import { startHistoryRuntime } from "../items/runtime";
import { App } from "./App";
import { restyleOnFocusLoss } from "./focus-restyle";
import { createAppRouter, type AppRouter } from "./router";

/** A router whose first load has begun, to be mounted once that load ends. */
export interface StartedRouter {
  router: AppRouter;
  loaded: Promise<void>;
}

/** Creates the router and begins its first load (the page's matches and code); it needs nothing of the application. */
export function startRouter(): StartedRouter {
  const router = createAppRouter();
  const loaded = router.load().catch((error: unknown) => console.error("The first page could not load:", error));
  return { router, loaded };
}

export interface MountOptions {
  /** The page opens on the history: its first page is read now, beside the router's first load. */
  readFirstPage?: boolean;
}

export function mountApplication(
  application: Application,
  element: HTMLElement | null = document.getElementById("root"),
  started: StartedRouter = startRouter(),
  { readFirstPage = false }: MountOptions = {},
) {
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
  const runtime = readFirstPage && application.items ? startHistoryRuntime(application.items.store) : null;
  const root = createRoot(element);
  void started.loaded.then(() => {
    root.render(
      <StrictMode>
        <App application={application} router={started.router} runtime={runtime} />
      </StrictMode>,
    );
    requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("tessaron:first-paint")));
  });
}
