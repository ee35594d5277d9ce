// The sign-in page on the fake host's sign-in port with the real account
// against the stand-in service: its preparation while shown, the e-mail
// form's checks and results, company sign-in looked up after the text rests
// (fake timers), offered, required or unavailable, the way on without an
// account, and its texts. The entry gate beside it.
import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { createFakeHost, type FakeHost } from "../testing/fake-host";
import { createServiceClient } from "../service/client";
import { createAccount, type Account, type CompanySignIn } from "./account";
import { AccountProvider } from "./account-context";
import { createAiConsent } from "./ai-consent";
import { memoryTokenStore } from "./credential-storage";
import { CredentialErrorDialog, DeleteAccountDialog } from "./dialogs";
import { createSettingsStore } from "../settings/store";
import { settingsEntryMarker, type EntryMarker } from "./entry";
import { SignInGuard } from "./SignInGuard";
import { validateSignInSearch, type SignInSearch } from "../shared/paths";
import { destinationOf, looksLikeEmail, SignInPage } from "./SignInPage";

/** The entry marker over a settings store of local storage, as the application has it. */
const entryMarker = () => settingsEntryMarker(createSettingsStore({ storage: localStorage, window: null }));

// Answers of the stand-in may take a while on a loaded machine.
configure({ asyncUtilTimeout: 5_000 });

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(() => standin.reset());
afterEach(() => vi.useRealTimers());

interface Setup {
  fake: FakeHost;
  account: Account;
  entry: EntryMarker;
  navigate: ReturnType<typeof vi.fn>;
  unmount: () => void;
}

function show(options: { search?: SignInSearch; token?: string; entry?: string; page?: "sign-in" | "dialogs" } = {}): Setup {
  const fake = createFakeHost();
  const tokenStore = memoryTokenStore();
  if (options.token) tokenStore.set(options.token);
  const service = createServiceClient({ baseURL: standin.url, getToken: tokenStore.get });
  const account = createAccount({
    service,
    tokenStore,
    auth: fake.host.auth!,
    resetLocalData: async () => undefined,
    openUrl: fake.host.urls!.openUrl,
  });
  if (options.entry !== undefined) localStorage.setItem("tessaron.entry", options.entry);
  const entry = entryMarker();
  const navigate = vi.fn();
  const value = { account, aiConsent: createAiConsent(service, account), entry };
  const { unmount } = render(
    <AccountProvider value={value}>
      {options.page === "dialogs" ? (
        <>
          <CredentialErrorDialog />
          <DeleteAccountDialog open onClose={() => undefined} />
        </>
      ) : (
        <SignInPage search={options.search ?? {}} navigate={navigate} />
      )}
    </AccountProvider>,
  );
  return { fake, account, entry, navigate, unmount };
}

const typeEmail = (text: string) => fireEvent.change(screen.getByLabelText("Email address"), { target: { value: text } });
const resolutions = () => standin.log({ kind: "http", path: "/api/sso/resolve" }) as HttpLogEntry[];

it.each([
  ["person@example.test", true],
  ["first.last+tag@mail.example.co", true],
  ["o'neil@example.test", true],
  ["under_score-@a-b.example.io", true],
  ["", false],
  ["plain", false],
  ["trailing'@example.test", false],
  [".lead@example.test", false],
  ["two..dots@example.test", false],
  ["person@example", false],
  ["person@-bad.example.test", false],
  ["person@example.t", false],
  ["person@example.123", false],
])("%j looks like an e-mail address: %s", (text, expected) => {
  expect(looksLikeEmail(text)).toBe(expected);
});

it.each<[Record<string, unknown>, string]>([
  [{}, "/"],
  [{ return: "/settings" }, "/settings"],
  [{ return: "/setup" }, "/"],
  [{ return: "https://evil.test" }, "/"],
])("the destination of the search %j is %s", (search, expected) => {
  expect(destinationOf(validateSignInSearch(search))).toBe(expected);
});

describe("the sign-in page", () => {
  it("shows its texts and holds a prepared sign-in while shown", async () => {
    const { fake, unmount } = show();
    await waitFor(() => expect(fake.preparedSignIns()).toBe(1));
    for (const text of [
      "Welcome to Tessaron",
      "Sign in to your account",
      "Send magic link",
      "Continue without an account",
      "Your items stay on this device. Sign in any time to sync them.",
      "Your items, ready everywhere.",
      "A faster way to capture, organize, and find the things you want to keep.",
      "A simpler home for what you save.",
      "Secure sign-in · No password required",
      "Tessaron",
    ])
      expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "Tessaron logo" })).toBeInTheDocument();
    expect(screen.getByLabelText("Email address")).toHaveAttribute("placeholder", "you@example.com");
    unmount();
    expect(fake.preparedSignIns()).toBe(0);
  });

  it("a preparation that fails is logged", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const fake = createFakeHost();
    fake.fail("auth.prepare", new Error("no listener"));
    const service = createServiceClient({ baseURL: standin.url });
    const account = createAccount({ service, tokenStore: memoryTokenStore(), auth: fake.host.auth!, resetLocalData: async () => undefined });
    render(
      <AccountProvider value={{ account, aiConsent: createAiConsent(service, account), entry: entryMarker() }}>
        <SignInPage search={{}} navigate={vi.fn()} />
      </AccountProvider>,
    );
    await waitFor(() => expect(error).toHaveBeenCalledWith("Error preparing sign-in callback", new Error("no listener")));
  });

  it.each([
    ["", "Email is required"],
    ["   ", "Email is required"],
    ["not-an-address", "Please enter a valid email address"],
  ])("submitting %j shows %s and sends nothing", async (text, message) => {
    show();
    typeEmail(text);
    fireEvent.click(screen.getByRole("button", { name: "Send magic link" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(standin.mail()).toEqual([]);
  });

  it("sending clears the entry marker, reads Sending... while it runs, then tells the user to check the mail", async () => {
    const { entry } = show({ entry: '"local"' });
    standin.script({ method: "POST", path: "/api/auth/sign-in/magic-link", json: { status: true }, delayMs: 150 });
    typeEmail("person@example.test");
    fireEvent.click(screen.getByRole("button", { name: "Send magic link" }));
    expect(screen.getByRole("button", { name: "Sending..." })).toBeDisabled();
    expect(entry.get()).toBeNull();
    expect(localStorage.getItem("tessaron.entry")).toBeNull();
    expect(await screen.findByText("Check your email: we sent you a sign-in link.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Send magic link" })).toBeEnabled();
  });

  it("a failed send is logged and says so", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    show();
    standin.script({ method: "POST", path: "/api/auth/sign-in/magic-link", destroy: true });
    typeEmail("person@example.test");
    fireEvent.click(screen.getByRole("button", { name: "Send magic link" }));
    expect(
      await screen.findByText("The sign-in link could not be sent. Check your connection and try again."),
    ).toBeInTheDocument();
    expect(error.mock.calls.some(([text]) => text === "Error signing in with magic link:")).toBe(true);
  });

  it.each<[SignInSearch, string]>([
    [{}, "/"],
    [{ return: "/settings" }, "/settings"],
  ])("continuing without an account (search %j) stores local and goes to %s", async (search, destination) => {
    const { entry, navigate } = show({ search });
    fireEvent.click(screen.getByRole("button", { name: "Continue without an account" }));
    expect(entry.get()).toBe("local");
    expect(localStorage.getItem("tessaron.entry")).toBe('"local"');
    expect(navigate).toHaveBeenCalledWith(destination);
  });

  it("a signed-in user is sent on to the destination and sees nothing of the page", async () => {
    const { account, navigate } = show({ token: DEFAULT_TOKEN, search: { return: "/settings" } });
    await waitFor(() => expect(account.getState().signedIn).toBe(true));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith("/settings", { replace: true }));
    expect(screen.queryByText("Welcome to Tessaron")).toBeNull();
  });
});

describe("company sign-in on the page", () => {
  it("is looked up 400 ms after the text rests, for the latest text only; a late answer to an older text is dropped", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { account } = show();
    const answers = new Map<string, (value: CompanySignIn) => void>();
    const resolve = vi
      .spyOn(account, "resolveCompanySignIn")
      .mockImplementation((email) => new Promise((done) => answers.set(email, done)));
    typeEmail("a@acme.test");
    await act(() => vi.advanceTimersByTimeAsync(399));
    expect(resolve).not.toHaveBeenCalled();
    typeEmail("ab@acme.test");
    await act(() => vi.advanceTimersByTimeAsync(399));
    expect(resolve).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(resolve.mock.calls).toEqual([["ab@acme.test"]]);

    typeEmail("abc@acme.test");
    await act(() => vi.advanceTimersByTimeAsync(400));
    // The answer for the older text arrives last but is not applied.
    await act(async () => answers.get("abc@acme.test")!({ kind: "none" }));
    await act(async () => answers.get("ab@acme.test")!({ kind: "available", providerId: "acme", label: "Acme", required: false }));
    expect(screen.queryByRole("button", { name: "Continue with Acme" })).toBeNull();

    // Text that does not look like an address asks nothing.
    typeEmail("abc@");
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(resolve).toHaveBeenCalledTimes(2);
  });

  async function resolved(answer: unknown, options: { openFails?: boolean } = {}) {
    const setup = show({ entry: '"local"' });
    if (options.openFails) setup.fake.fail("urls.openUrl", new Error("no browser"));
    standin.script({ method: "POST", path: "/api/sso/resolve", json: answer });
    typeEmail("person@acme.test");
    await waitFor(() => expect(resolutions()).toHaveLength(1));
    return setup;
  }

  it("an optional provider offers its button and the hint; pressing it clears the entry and opens the start page", async () => {
    const { fake, entry } = await resolved({ kind: "available", providerId: "acme", label: "Acme", required: false });
    const button = await screen.findByRole("button", { name: "Continue with Acme" });
    expect(screen.getByText("Your organization also allows a sign-in link.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Send magic link" })).toBeInTheDocument();
    fireEvent.click(button);
    expect(screen.getByRole("button", { name: "Redirecting…" })).toBeDisabled();
    expect(entry.get()).toBeNull();
    await waitFor(() => expect(fake.callsTo("urls.openUrl")).toHaveLength(1));
    const [[url]] = fake.callsTo("urls.openUrl") as [[string]];
    expect(url.startsWith(`${standin.url}/api/sso/start?providerId=acme&callback=`)).toBe(true);
  });

  it("a provider that fails to open says so and offers the button again", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await resolved({ kind: "available", providerId: "acme", label: "Acme", required: false }, { openFails: true });
    fireEvent.click(await screen.findByRole("button", { name: "Continue with Acme" }));
    expect(await screen.findByText("Company sign-in could not be opened. Try again.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Continue with Acme" })).toBeEnabled();
    expect(error).toHaveBeenCalledWith("Error starting company sign-in:", new Error("no browser"));
  });

  it("a required provider starts by itself once for the text, without the hint or the link button", async () => {
    const { fake } = await resolved({ kind: "available", providerId: "acme", label: "Acme", required: true });
    await waitFor(() => expect(fake.callsTo("urls.openUrl")).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Redirecting…" })).toBeDisabled();
    expect(screen.queryByText("Your organization also allows a sign-in link.")).toBeNull();
    expect(screen.queryByRole("button", { name: "Send magic link" })).toBeNull();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fake.callsTo("urls.openUrl")).toHaveLength(1);
  });

  it.each([
    [
      "required but unavailable",
      { kind: "required_unavailable" },
      [
        "Company sign-in is unavailable right now.",
        "Contact your organization's administrator. A sign-in link cannot be used for this address while company sign-in is required.",
      ],
      false,
    ],
    ["of another kind", { kind: "none" }, [], true],
  ])("a resolution %s shows its texts; the link button stays: %s", async (_name, answer, texts, linkButton) => {
    await resolved(answer);
    for (const text of texts) expect(await screen.findByText(text)).toBeInTheDocument();
    await waitFor(() =>
      expect(screen.queryByRole("button", { name: "Send magic link" }) !== null).toBe(linkButton),
    );
  });

  it("a failed lookup says so", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    show();
    standin.script({ method: "POST", path: "/api/sso/resolve", status: 500, json: { error: "down" } });
    typeEmail("person@acme.test");
    expect(await screen.findByText("We could not check company sign-in for that address. Try again.")).toBeInTheDocument();
  });
});

describe("the account's dialogs", () => {
  it("a refused deletion opens the session-expired dialog, whose button signs out", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { account } = show({ token: DEFAULT_TOKEN, page: "dialogs" });
    await waitFor(() => expect(account.getState().signedIn).toBe(true));
    expect(document.getElementById("credential-error-dialog")).not.toHaveAttribute("open");
    expect(screen.getByText("Are you sure you want to delete your account? This action cannot be undone and you will lose all your data.")).toBeInTheDocument();
    standin.script({ method: "POST", path: "/api/clear-user-data", status: 401, json: { error: "Unauthorized" } });
    fireEvent.click(screen.getByRole("button", { name: "Delete Account" }));
    await waitFor(() => expect(document.getElementById("credential-error-dialog")).toHaveAttribute("open"));
    expect(screen.getByText("Authentication Error")).toBeInTheDocument();
    expect(screen.getByText("Your login session has expired. Please log in again to continue.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Log In Again" }));
    await waitFor(() => expect(account.getState().signedIn).toBe(false));
    expect(document.getElementById("credential-error-dialog")).not.toHaveAttribute("open");
    expect((standin.log({ kind: "http", path: "/api/auth/sign-out" }) as HttpLogEntry[]).length).toBe(1);
  });

  it("Escape, the close button or the backdrop close the dialog and clear its flag", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { account } = show({ token: DEFAULT_TOKEN, page: "dialogs" });
    await waitFor(() => expect(account.getState().signedIn).toBe(true));
    const dialog = document.getElementById("credential-error-dialog")!;
    for (const close of [
      () => fireEvent(dialog, new Event("cancel", { cancelable: true })),
      () => fireEvent.click(dialog.querySelector("button[aria-label='Close dialog']")!),
      () => fireEvent.click(dialog),
    ]) {
      standin.script({ method: "POST", path: "/api/clear-user-data", status: 401, json: {} });
      await account.deleteAccount().catch(() => undefined);
      await waitFor(() => expect(dialog).toHaveAttribute("open"));
      close();
      await waitFor(() => expect(dialog).not.toHaveAttribute("open"));
      expect(account.getState().credentialError).toBe(false);
    }
  });
});

describe("the entry gate", () => {
  function guard(options: { token?: string; entry?: string; pathname: string }) {
    const tokenStore = memoryTokenStore();
    if (options.token) tokenStore.set(options.token);
    const service = createServiceClient({ baseURL: standin.url, getToken: tokenStore.get });
    const account = createAccount({ service, tokenStore, resetLocalData: async () => undefined });
    if (options.entry !== undefined) localStorage.setItem("tessaron.entry", options.entry);
    const entry = entryMarker();
    const navigate = vi.fn();
    render(
      <AccountProvider value={{ account, aiConsent: createAiConsent(service, account), entry }}>
        <SignInGuard pathname={options.pathname} navigate={navigate} />
      </AccountProvider>,
    );
    return { account, entry, navigate };
  }

  it.each([
    { name: "signed out without a choice", pathname: "/settings", redirected: true },
    { name: "signed out on the sign-in page", pathname: "/sign-in", redirected: false },
    { name: "signed out with a stored text that is no choice", pathname: "/", entry: '"maybe"', redirected: true },
    { name: "signed out having chosen local", pathname: "/", entry: '"local"', redirected: false },
  ])("$name: sent to the sign-in page $redirected", async ({ pathname, entry, redirected }) => {
    const { account, navigate } = guard({ pathname, ...(entry === undefined ? {} : { entry }) });
    await waitFor(() => expect(account.getState().settled).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(navigate.mock.calls).toEqual(redirected ? [["/sign-in", { replace: true }]] : []);
  });

  it.each([['"local"'], [undefined]])("a signed-in user with the choice %s gets the choice account", async (stored) => {
    const { entry, navigate } = guard({ token: DEFAULT_TOKEN, pathname: "/", ...(stored === undefined ? {} : { entry: stored }) });
    await waitFor(() => expect(entry.get()).toBe("account"));
    expect(localStorage.getItem("tessaron.entry")).toBe('"account"');
    expect(navigate).not.toHaveBeenCalled();
  });
});
