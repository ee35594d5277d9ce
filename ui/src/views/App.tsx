// The frame the interface renders into the root element: the toast area and
// the settings pusher, which starts the host's background listeners, hides
// the window on blur and pushes the user's settings to the native side.
import { Toaster } from "sonner";
import type { Application } from "../application";
import { SettingsPusher } from "../settings/pusher";

export function App({ application }: { application: Application }) {
  const { host } = application;
  return (
    <>
      {/* Before the pusher, so that the toast area listens before the first toast. */}
      <Toaster position="bottom-center" richColors />
      <SettingsPusher host={host} />
      <main className="app" data-host={host.kind} />
    </>
  );
}
