// The frame under jsdom with a settings page in place (a stand-in the test
// chooses): "App settings" is offered and leads to it, the menu's keys are
// handled there, the sign-in page goes on to it when its address asks, and
// a page that throws while it renders shows the error view with its message
// behind "Show Error" and the way back to the history.
import { createMemoryHistory } from "@tanstack/react-router";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ComponentType } from "react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { settle } from "../../test/recording-bridge";
import { TEST_SETTINGS } from "../../test/build-settings";
import { assembleApplication } from "../app/application";
import { createFakeHost } from "../testing/fake-host";
import { createSettingsStore, SettingsProvider } from "../settings/store";
import { App } from "./App";
import { INITIAL_VIEW_STATE, useViewState } from "../app/dialog-flags";
import { PAGES } from "./pages";
import { createAppRouter } from "./router";

const settingsPage = vi.hoisted(() => ({ view: null as ComponentType | null }));
vi.mock("./pages", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./pages")>();
  // The route loads its page once; the page it shows is the test's choice.
  const Chosen = () => {
    const View = settingsPage.view!;
    return <View />;
  };
  return { ...actual, PAGES: { ...actual.PAGES, settings: () => Promise.resolve(Chosen) } };
});

const SettingsStandIn = () => <h1>Settings stand-in</h1>;
const Broken = () => {
  throw new Error("the settings broke");
};

beforeAll(async () => void (await PAGES.history!()), 60_000);

describe("the frame with a settings page", () => {
  beforeEach(() => {
    useViewState.setState({ ...INITIAL_VIEW_STATE });
    localStorage.setItem("tessaron.entry", '"local"');
    localStorage.setItem("tessaron.shortcutSetupSkipped", "true");
    settingsPage.view = SettingsStandIn;
  });

  async function show(url: string) {
    const application = assembleApplication({ host: createFakeHost().host, settings: TEST_SETTINGS });
    const view = render(
      <SettingsProvider store={createSettingsStore({ window: null })}>
        <App application={application} router={createAppRouter({ history: createMemoryHistory({ initialEntries: [url] }) })} />
      </SettingsProvider>,
    );
    await act(() => settle());
    return view;
  }

  it("offers App settings, which leads to the settings page", async () => {
    await show("/");
    fireEvent.click(await screen.findByRole("button", { name: "App menu" }));
    expect(screen.getAllByRole("menuitem").map((entry) => entry.textContent)).toEqual(["App settings"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "App settings" }));
    expect(await screen.findByRole("heading", { name: "Settings stand-in" })).toBeInTheDocument();
  });

  it("the menu's keys suppress their default action; other keys keep it", async () => {
    await show("/settings");
    const button = screen.getByRole("button", { name: "App menu" });
    fireEvent.click(button);
    const menu = screen.getByRole("menu", { name: "App menu" });
    for (const key of ["ArrowDown", "ArrowUp", "Home", "End"]) expect([key, fireEvent.keyDown(menu, { key })]).toEqual([key, false]);
    expect(fireEvent.keyDown(menu, { key: "a" })).toBe(true);
    expect(fireEvent.keyDown(button, { key: "ArrowDown" })).toBe(false);
    expect(fireEvent.keyDown(button, { key: "Escape" })).toBe(false);
    expect(screen.queryByRole("menu")).toBeNull();
    // On the closed menu's button the arrows are not the menu's.
    expect(fireEvent.keyDown(button, { key: "ArrowDown" })).toBe(true);
  });

  it.each([
    ["/sign-in?return=%2Fsettings", "Settings stand-in"],
    ["/sign-in?return=%2Fhiding", "Clipboard history"],
  ])("the sign-in page at %s goes on without an account to %s", async (url, heading) => {
    await show(url);
    fireEvent.click(await screen.findByRole("button", { name: "Continue without an account" }));
    expect(await screen.findByRole("heading", { name: heading })).toBeInTheDocument();
  });

  it("a page that throws shows the error view, its message behind Show Error, and the way back", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    settingsPage.view = Broken;
    await show("/settings");
    expect(await screen.findByText("Something went wrong!")).toBeInTheDocument();
    expect(screen.queryByText("the settings broke")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show Error" }));
    expect(screen.getByText("the settings broke")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Hide Error" }));
    expect(screen.queryByText("the settings broke")).toBeNull();
    fireEvent.click(screen.getByRole("link", { name: "Back to the history" }));
    expect(await screen.findByRole("heading", { name: "Clipboard history" })).toBeInTheDocument();
    logged.mockRestore();
  });
});
