// The AI-consent dialog under jsdom with the consent state read from the
// stand-in over real HTTP: the grant waits for the state, sends the version
// it reported and closes the dialog; a failed grant shows its alert, which
// closing clears.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../../../tools/service-standin/index.js";
import { AccountProvider } from "../../account/account-context";
import type { Account, AccountState } from "../../account/account";
import { createAiConsent } from "../../account/ai-consent";
import type { EntryMarker } from "../../account/entry";
import { INITIAL_VIEW_STATE, setDialogOpen, useViewState } from "../../app/dialog-flags";
import { createServiceClient } from "../../service/client";
import { AiConsentDialog } from "./AiConsentDialog";

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(() => {
  standin.reset();
  useViewState.setState({ ...INITIAL_VIEW_STATE });
});

const SIGNED_IN: AccountState = { signedIn: true, userId: "u1", user: { id: "u1", email: "ada@example.test" }, settled: true, isLoading: false, credentialError: false };

function show() {
  const account = { getState: () => SIGNED_IN, subscribe: () => () => undefined } as unknown as Account;
  const aiConsent = createAiConsent(createServiceClient({ baseURL: standin.url, getToken: () => DEFAULT_TOKEN }), account);
  const entry = { get: () => "account", set: () => undefined, subscribe: () => () => undefined } as unknown as EntryMarker;
  render(
    <AccountProvider value={{ account: { ...account, refresh: async () => undefined, listenForSessionTokens: () => () => undefined } as Account, aiConsent, entry }}>
      <AiConsentDialog />
    </AccountProvider>,
  );
  act(() => setDialogOpen("aiConsent", true));
  return aiConsent;
}

const grantButton = () => screen.getByRole("button", { name: "Allow AI features" });
const grants = () => (standin.log({ kind: "http" }) as HttpLogEntry[]).filter((r) => r.path === "/api/ai-consent" && r.method === "POST");

describe("the AI-consent dialog", () => {
  it("allows AI features with the version the state reported, then closes", async () => {
    standin.script({ method: "GET", path: "/api/ai-consent", json: { status: "required", version: "7" } });
    const consent = show();
    expect(screen.getByText(/^OpenAI receives text from your items/)).toBeTruthy();
    // Nothing to grant while the state is unknown.
    expect(grantButton()).toHaveProperty("disabled", true);
    await waitFor(() => expect(grantButton()).toHaveProperty("disabled", false));
    fireEvent.click(grantButton());
    await waitFor(() => expect(useViewState.getState().aiConsent).toBe(false));
    expect(grants().map((r) => r.json)).toEqual([{ version: "7" }]);
    expect(consent.getState().granted).toBe(true);
  });

  it("a failed grant shows its alert and keeps the dialog; closing clears the alert", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    standin.script({ method: "POST", path: "/api/ai-consent", status: 500, json: { error: "Down" } });
    show();
    await waitFor(() => expect(grantButton()).toHaveProperty("disabled", false));
    fireEvent.click(grantButton());
    await screen.findByRole("alert");
    expect(screen.getByRole("alert").textContent).toBe("Could not allow AI features. Try again.");
    expect(useViewState.getState().aiConsent).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    expect(useViewState.getState().aiConsent).toBe(false);
    act(() => setDialogOpen("aiConsent", true));
    expect(screen.queryByRole("alert")).toBeNull();
    error.mockRestore();
  });
});
