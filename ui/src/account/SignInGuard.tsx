// The entry gate: a signed-in user's entry marker becomes "account"; a
// signed-out user without an entry choice is sent to the sign-in page once
// the session is settled, replacing the current history entry.
import { useEffect } from "react";
import { PATHS, type Navigate } from "../views/paths";
import { useAccount, useEntry } from "./account-context";

export const SIGN_IN_PATH = PATHS.signIn;

export function SignInGuard({ pathname, navigate }: { pathname: string; navigate: Navigate }) {
  const { signedIn, settled } = useAccount();
  const [entry, setEntry] = useEntry();
  useEffect(() => {
    if (signedIn) {
      if (entry !== "account") setEntry("account");
    } else if (settled && entry === null && pathname !== SIGN_IN_PATH) {
      navigate(SIGN_IN_PATH, { replace: true });
    }
  }, [signedIn, settled, entry, pathname, navigate, setEntry]);
  return null;
}
