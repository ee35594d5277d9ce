// The entry gate: a signed-in user's entry marker becomes "account"; a
// signed-out user without an entry choice is sent to the sign-in page once
// the session is settled, replacing the current history entry. Until a
// signed-out user has an entry choice, the gate stands: other guards wait
// for it, so that no redirect of theirs is left in the history behind the
// sign-in page.
import { useEffect } from "react";
import { PATHS, type Navigate } from "../shared/paths";
import { useAccount, useEntry } from "./account-context";
import type { EntryChoice } from "./entry";

export const SIGN_IN_PATH = PATHS.signIn;

/** Whether the gate may still send the user to the sign-in page. */
export function signInGateStands(signedIn: boolean, entry: EntryChoice): boolean {
  return !signedIn && entry === null;
}

/** Whether the gate stands, for the guards that wait for it. */
export function useSignInGateStands(): boolean {
  const { signedIn } = useAccount();
  const [entry] = useEntry();
  return signInGateStands(signedIn, entry);
}

export function SignInGuard({ pathname, navigate }: { pathname: string; navigate: Navigate }) {
  const { signedIn, settled } = useAccount();
  const [entry, setEntry] = useEntry();
  useEffect(() => {
    if (signedIn) {
      if (entry !== "account") setEntry("account");
    } else if (settled && signInGateStands(signedIn, entry) && pathname !== SIGN_IN_PATH) {
      navigate(SIGN_IN_PATH, { replace: true });
    }
  }, [signedIn, settled, entry, pathname, navigate, setEntry]);
  return null;
}
