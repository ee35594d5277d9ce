// The set-up page on its route in the whole frame (jsdom, fake host, memory
// history): a profile without a shortcut is sent from the history to it, a
// skip lands on the history for good, and a stored shortcut ends the
// redirect once the test step's press opens the way.
import { createMemoryHistory } from "@tanstack/react-router";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { settle } from "../../../test/recording-bridge";
import { assembleApplication } from "../../app/application";
import { createFakeHost, type FakeHost } from "../../testing/fake-host";
import { createSettingsStore, SettingsProvider } from "../../settings/store";
import { App } from "../App";
import { PAGES } from "../pages";
import { createAppRouter, type AppRouter } from "../router";
import { TEST_SETTINGS } from "../../../test/build-settings";

const settings = TEST_SETTINGS;

// The history page's code, which the router loads on first use, loaded once
// ahead: on a busy machine it takes longer than the waits below.
beforeAll(async () => void (await PAGES.history!()), 60_000);

describe("the set-up route", () => {
  let fake: FakeHost;
  let router: AppRouter;
  beforeEach(() => {
    fake = createFakeHost();
    // Entered without an account, so that the sign-in gate stays out of the way.
    localStorage.setItem("tessaron.entry", '"local"');
  });

  async function show(url: string) {
    router = createAppRouter({ history: createMemoryHistory({ initialEntries: [url] }) });
    const application = assembleApplication({ host: fake.host, settings });
    render(
      <SettingsProvider store={createSettingsStore({ window: null })}>
        <App application={application} router={router} />
      </SettingsProvider>,
    );
    await act(() => settle());
  }
  const path = () => router.state.location.pathname;

  it("the history sends a profile without a shortcut to set-up; Skip for now lands there for good", async () => {
    await show("/");
    expect(await screen.findByRole("heading", { name: "Set it up!" })).toBeVisible();
    expect(path()).toBe("/setup");
    fireEvent.click(screen.getByRole("button", { name: "Skip for now" }));
    await act(() => settle());
    expect(path()).toBe("/");
    // The set-up entry was replaced: going back does not return to it.
    act(() => router.history.back());
    await act(() => settle());
    expect(path()).toBe("/");
    expect(screen.queryByRole("heading", { name: "Set it up!" })).toBeNull();
  });

  it("a registered and tested shortcut opens the way to the history", async () => {
    await show("/setup");
    const field = await screen.findByLabelText("Keyboard shortcut");
    for (const [key, code] of [["Control", "ControlLeft"], ["Shift", "ShiftLeft"], ["K", "KeyK"]] as const)
      fireEvent.keyDown(field, { key, code });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    // Shown once stored, 300 ms after the registration.
    await screen.findByRole("heading", { name: "Test your Shortcut!" });
    expect(fake.callsTo("shortcuts.register")).toContainEqual(["CONTROL+SHIFT+K"]);
    act(() => fake.triggerShortcut());
    fireEvent.click(screen.getByRole("button", { name: "Start using Tessaron" }));
    await act(() => settle());
    expect(path()).toBe("/");
    expect(screen.queryByRole("heading", { name: "Set it up!" })).toBeNull();
  });
});
