// The set-up gate: on a host that offers a shortcut, while no shortcut is
// stored and set-up was not skipped, every page but set-up, settings,
// sign-in and the window-manager guide sends the user to "/setup". It waits
// while the sign-in gate stands: the sign-in page comes first, in place of
// the page asked for.
import { useEffect } from "react";
import { useSignInGateStands } from "../account/SignInGuard";
import { isShortcutCapable } from "../host/capabilities";
import { useStored } from "../settings/store";
import { PATHS, SETUP_ALLOWED_PATHS, type Navigate } from "../shared/paths";

export function setupWanted(capabilities: unknown, shortcut: string | null, skipped: boolean): boolean {
  return isShortcutCapable(capabilities) && (shortcut === null || shortcut === "") && !skipped;
}

export function SetupGuard({ capabilities, pathname, navigate }: { capabilities: unknown; pathname: string; navigate: Navigate }) {
  const [shortcut] = useStored("shortcut");
  const [skipped] = useStored("shortcutSetupSkipped");
  const wanted = setupWanted(capabilities, shortcut, skipped);
  const waiting = useSignInGateStands();
  useEffect(() => {
    if (wanted && !waiting && !SETUP_ALLOWED_PATHS.includes(pathname)) navigate(PATHS.setup);
  }, [wanted, waiting, pathname, navigate]);
  return null;
}
