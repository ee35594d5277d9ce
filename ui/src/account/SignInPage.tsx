// The sign-in page: while shown it holds a prepared sign-in (the loopback
// listener runs); the e-mail link form, the company sign-in that the e-mail
// address may offer or require, and the way on without an account. Once a
// user is signed in it goes on to its destination.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { formatMessage } from "../shared/catalogue";
import { PATHS, type Navigate, type SignInSearch } from "../shared/paths";
import type { CompanySignIn } from "./account";
import { useAccount, useEntry } from "./account-context";
import { accountMessages } from "./messages";
import "./sign-in.css";

const t = (key: keyof typeof accountMessages.messages & string, values?: Record<string, string>) =>
  formatMessage(accountMessages, key, values);

/** How long the e-mail text must rest before company sign-in is looked up. */
export const COMPANY_LOOKUP_DELAY_MS = 400;

const EMAIL =
  /^(?:[A-Za-z0-9_'+-]+\.)*[A-Za-z0-9_'+-]*[A-Za-z0-9_+-]@(?:[A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}$/;

export function looksLikeEmail(text: string): boolean {
  return EMAIL.test(text);
}

/** Where the page goes once signed in or on without an account. */
export function destinationOf(search: SignInSearch): typeof PATHS.history | typeof PATHS.settings {
  return search.return ?? PATHS.history;
}

type Lookup =
  | { phase: "idle" }
  | { phase: "resolving" }
  | { phase: "settled"; resolution: CompanySignIn }
  | { phase: "error" };

export function SignInPage({ search, navigate }: { search: SignInSearch; navigate: Navigate }) {
  const { account, signedIn } = useAccount();
  const [, setEntry] = useEntry();
  const destination = destinationOf(search);
  const [email, setEmail] = useState("");
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [sendResult, setSendResult] = useState<"sent" | "failed" | null>(null);
  const [lookup, setLookup] = useState<Lookup>({ phase: "idle" });
  const [starting, setStarting] = useState(false);
  const [startFailed, setStartFailed] = useState(false);
  const autoStarted = useRef<string | null>(null);

  useEffect(() => {
    let left = false;
    let release: (() => void) | null = null;
    account.prepareSignIn().then(
      (answered) => {
        if (left) answered();
        else release = answered;
      },
      (error: unknown) => console.error("Error preparing sign-in callback", error),
    );
    return () => {
      left = true;
      release?.();
    };
  }, [account]);

  useEffect(() => {
    if (signedIn) navigate(destination, { replace: true });
  }, [signedIn, destination, navigate]);

  useEffect(() => {
    const trimmed = email.trim();
    if (!looksLikeEmail(trimmed)) {
      setLookup({ phase: "idle" });
      return;
    }
    setLookup({ phase: "resolving" });
    let current = true;
    const timer = setTimeout(() => {
      account.resolveCompanySignIn(trimmed).then(
        (resolution) => {
          if (current) setLookup({ phase: "settled", resolution });
        },
        () => {
          if (current) setLookup({ phase: "error" });
        },
      );
    }, COMPANY_LOOKUP_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [account, email]);

  const resolution = lookup.phase === "settled" ? lookup.resolution : null;
  const company = resolution?.kind === "available" ? resolution : null;
  const unavailable = resolution?.kind === "required_unavailable";

  const startCompany = (providerId: string) => {
    setEntry(null);
    setStarting(true);
    setStartFailed(false);
    account.startCompanySignIn(providerId).catch((error: unknown) => {
      console.error("Error starting company sign-in:", error);
      setStartFailed(true);
      setStarting(false);
    });
  };

  // A required company sign-in starts by itself, once for each e-mail text.
  useEffect(() => {
    if (!company?.required || autoStarted.current === email) return;
    autoStarted.current = email;
    startCompany(company.providerId);
  }, [company, email]);

  if (signedIn) return null;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = email.trim();
    if (trimmed === "") return setFieldError(t("signIn.emailRequired"));
    if (!looksLikeEmail(trimmed)) return setFieldError(t("signIn.emailInvalid"));
    setFieldError(null);
    setEntry(null);
    setSendResult(null);
    setSending(true);
    account
      .signInWithMagicLink(trimmed, destination)
      .then(
        () => setSendResult("sent"),
        (error: unknown) => {
          console.error("Error signing in with magic link:", error);
          setSendResult("failed");
        },
      )
      .finally(() => setSending(false));
  };

  const continueLocal = () => {
    setEntry("local");
    navigate(destination);
  };

  const submitHidden = company?.required === true || unavailable;

  return (
    <div className="sign-in-page">
      <section className="sign-in-card" aria-labelledby="sign-in-title">
        <h1 id="sign-in-title">{t("signIn.title")}</h1>
        <p className="sign-in-subtitle">{t("signIn.subtitle")}</p>
        <form onSubmit={submit} noValidate>
          <label htmlFor="sign-in-email">{t("signIn.emailLabel")}</label>
          <input
            id="sign-in-email"
            type="email"
            name="email"
            autoComplete="email"
            required
            placeholder={t("signIn.emailPlaceholder")}
            value={email}
            aria-invalid={fieldError !== null}
            aria-describedby={fieldError ? "sign-in-email-error" : undefined}
            onChange={(event) => setEmail(event.target.value)}
          />
          {fieldError && (
            <p id="sign-in-email-error" role="alert" className="sign-in-error">
              {fieldError}
            </p>
          )}
          {!submitHidden && (
            <button type="submit" disabled={sending}>
              {sending ? t("signIn.sending") : t("signIn.sendMagicLink")}
            </button>
          )}
          {company && (
            <>
              <button type="button" disabled={starting} onClick={() => startCompany(company.providerId)}>
                {starting ? t("signIn.ssoRedirecting") : t("signIn.companySignIn", { name: company.label })}
              </button>
              {!company.required && <p className="sign-in-hint">{t("signIn.ssoOptionalHint")}</p>}
            </>
          )}
          {startFailed && (
            <p role="alert" className="sign-in-error">
              {t("signIn.ssoFailed")}
            </p>
          )}
          {unavailable && (
            <div role="alert">
              <p>{t("signIn.ssoUnavailable")}</p>
              <p className="sign-in-hint">{t("signIn.ssoUnavailableHint")}</p>
            </div>
          )}
          {lookup.phase === "error" && (
            <p role="alert" className="sign-in-error">
              {t("signIn.ssoCheckFailed")}
            </p>
          )}
        </form>
        {sendResult === "sent" && <p role="status">{t("signIn.linkSent")}</p>}
        {sendResult === "failed" && (
          <p role="alert" className="sign-in-error">
            {t("signIn.linkFailed")}
          </p>
        )}
        <button type="button" className="sign-in-local" onClick={continueLocal}>
          {t("signIn.continueLocal")}
        </button>
        <p className="sign-in-hint">{t("signIn.continueLocalHint")}</p>
      </section>
      <aside className="sign-in-aside">
        <div role="img" aria-label={t("pageSignIn.logoLabel")} className="sign-in-logo">
          <span>{t("pageSignIn.wordmark")}</span>
        </div>
        <h2>{t("signIn.headline")}</h2>
        <p>{t("signIn.tagline")}</p>
        <p>{t("signIn.aside")}</p>
      </aside>
      <p className="sign-in-footnote">{t("signIn.mobileFootnote")}</p>
    </div>
  );
}
