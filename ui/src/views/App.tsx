// The frame the interface renders into the root element. Once mounted it
// starts the host's background listeners and hides the window on blur.
import { useEffect } from "react";
import type { Application } from "../application";

export function App({ application }: { application: Application }) {
  const { host } = application;
  useEffect(() => {
    const stop = host.start?.();
    host.window?.hideOnBlur();
    return stop;
  }, [host]);
  return <main className="app" data-host={host.kind} />;
}
