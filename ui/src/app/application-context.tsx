// The application object as the views reach it: one provider at the root of
// the render tree and the hook that reads it.
import { createContext, useContext, type ReactNode } from "react";
import type { Application } from "./application";

const ApplicationContext = createContext<Application | null>(null);

export function ApplicationProvider({ application, children }: { application: Application; children: ReactNode }) {
  return <ApplicationContext.Provider value={application}>{children}</ApplicationContext.Provider>;
}

export function useApplication(): Application {
  const application = useContext(ApplicationContext);
  if (!application) throw new Error("The application is read outside its provider");
  return application;
}
