// The render tree of the interface, outermost first: the catalogue provider
// (locale "en"), the application provider, the router (whose root layout
// draws the frame, the current page and the guards).
import { RouterProvider } from "@tanstack/react-router";
import { useState } from "react";
import type { Application } from "../app/application";
import { CatalogueProvider, LOCALE } from "../shared/catalogue";
import { ApplicationProvider } from "../app/application-context";
import { createAppRouter, type AppRouter } from "./router";

export function App({ application, router }: { application: Application; router?: AppRouter }) {
  const [appRouter] = useState(() => router ?? createAppRouter());
  return (
    <CatalogueProvider locale={LOCALE}>
      <ApplicationProvider application={application}>
        <RouterProvider router={appRouter} />
      </ApplicationProvider>
    </CatalogueProvider>
  );
}
