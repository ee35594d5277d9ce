// The reset of the app: sign out, with the local reset of the whole app as
// the sign-out's reset step (the stored shortcut released and unregistered,
// local and session storage cleared, the local data reset without recovery
// records), then the sign-in page and a reload of the page on the next tick.
import type { Application } from "../../app/application";
import { clearLocalSettings, unregisterStoredShortcut } from "../../items/reset";
import { sharedSettingsStore, type SettingsStore } from "../../settings/store";
import type { Navigate } from "../../shared/paths";
import { PATHS } from "../../shared/paths";

export interface ResetAppOptions {
  application: Pick<Application, "account" | "items" | "host">;
  navigate: Navigate;
  settings?: Pick<SettingsStore, "reset">;
  local?: Pick<Storage, "getItem" | "clear">;
  session?: Pick<Storage, "clear">;
  reload?: () => void;
}

export async function resetApp(options: ResetAppOptions): Promise<void> {
  const { application, navigate } = options;
  const settings = options.settings ?? sharedSettingsStore();
  const local = options.local ?? window.localStorage;
  const session = options.session ?? window.sessionStorage;
  const reload = options.reload ?? (() => window.location.reload());
  await application.account.signOut(async () => {
    if (application.items) {
      // Unregisters the stored shortcut, clears local storage and the settings, then resets the data.
      await application.items.resetLocalApp({ preserveRecovery: false });
    } else {
      // Without the items data layer there is no data to reset, only what this page keeps.
      await unregisterStoredShortcut(local, application.host.shortcuts);
      clearLocalSettings(local, settings);
    }
    session.clear();
  });
  navigate(PATHS.signIn);
  setTimeout(reload, 0);
}
