// The frame the interface renders into the root element: the toast area and
// the settings pusher, which starts the host's background listeners, hides
// the window on blur and pushes the user's settings to the native side; the
// capture road, which turns every copy and drop the host announces into a
// stored item of the history; the account (the session lookup and the host's
// session tokens), the entry gate, and the sign-in page at "/sign-in", where
// the frame has no main landmark.
import { useState } from "react";
import { Toaster } from "sonner";
import type { Application } from "../application";
import { AccountProvider, useAccount } from "../account/account-context";
import { CredentialErrorDialog } from "../account/dialogs";
import { SignInGuard, SIGN_IN_PATH } from "../account/SignInGuard";
import { SignInPage } from "../account/SignInPage";
import { CaptureRoad } from "../items/capture/CaptureRoad";
import { createItemsRuntime, ItemsProvider } from "../items/runtime";
import { SettingsPusher } from "../settings/pusher";
import { navigate, useLocation } from "./navigation";

function History({ application }: { application: Application }) {
  const { items } = application;
  // One runtime for the frame's lifetime: its cache and shared state outlive re-renders.
  const [runtime] = useState(() => (items ? createItemsRuntime({ store: items.store }) : null));
  if (!runtime) return null;
  return (
    <ItemsProvider runtime={runtime}>
      <CaptureRoad host={application.host} assets={application.assets} />
    </ItemsProvider>
  );
}

export function App({ application }: { application: Application }) {
  const { host, account, aiConsent, entry } = application;
  return (
    <>
      {/* Before the pusher, so that the toast area listens before the first toast. */}
      <Toaster position="bottom-center" richColors />
      <SettingsPusher host={host} />
      <History application={application} />
      <AccountProvider value={{ account, aiConsent, entry }}>
        <Pages application={application} />
      </AccountProvider>
    </>
  );
}

function Pages({ application }: { application: Application }) {
  const { pathname, search } = useLocation();
  const { signedIn } = useAccount();
  const kind = application.host.kind;
  return (
    <>
      {pathname === SIGN_IN_PATH ? (
        <div className="app" data-host={kind}>
          <SignInPage search={search} navigate={navigate} />
        </div>
      ) : (
        <main className="app" data-host={kind}>
          {signedIn && <CredentialErrorDialog />}
        </main>
      )}
      <SignInGuard pathname={pathname} navigate={navigate} />
    </>
  );
}
