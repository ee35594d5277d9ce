// The render tree of the interface, outermost first: the catalogue provider
// (locale "en"), the application provider, the router (whose root layout
// draws the frame, the current page and the guards), with the history's
// runtime when the start made it.
import { RouterProvider } from "@tanstack/react-router";
import { useState } from "react";
import type { Application } from "../app/application";
import { CatalogueProvider, LOCALE } from "../shared/catalogue";
import { ApplicationProvider } from "../app/application-context";
import type { ItemsRuntime } from "../items/runtime";
import { createAppRouter, StartedItemsRuntime, type AppRouter } from "./router";

export function App({ application, router, runtime = null }: { application: Application; router?: AppRouter; runtime?: ItemsRuntime | null }) {
  const [appRouter] = useState(() => router ?? createAppRouter());
  return (
    <CatalogueProvider locale={LOCALE}>
      <ApplicationProvider application={application}>
        <StartedItemsRuntime.Provider value={runtime}>
          <RouterProvider router={appRouter} />
        </StartedItemsRuntime.Provider>
      </ApplicationProvider>
    </CatalogueProvider>
  );
}
