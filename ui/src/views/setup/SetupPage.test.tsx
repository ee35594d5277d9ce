// The set-up page on the fake host with a settings store over local
// storage: the window shown and the shortcut event subscribed while open,
// Continue through the submit guard, registration with the shortcut stored
// 300 ms later (fake timers) and the test step visible only then, a refused
// registration, the press marking the test step, Skip, Start and Go Back.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { Toaster } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeHost, type FakeHost } from "../../testing/fake-host";
import { createSettingsStore, SettingsProvider, type SettingsStore } from "../../settings/store";
import { SetupPage, STORE_DELAY_MS } from "./SetupPage";

const REJECTED = "Couldn't set this shortcut. Try a different key combination.";

let store: SettingsStore | null = null;
afterEach(() => {
  store?.dispose();
  store = null;
  vi.useRealTimers();
});

function open(fake: FakeHost = createFakeHost()) {
  store = createSettingsStore({ storage: localStorage, window: null });
  const navigate = vi.fn();
  const view = render(
    <SettingsProvider store={store}>
      <Toaster />
      <SetupPage host={fake.host} navigate={navigate} />
    </SettingsProvider>,
  );
  return { fake, store, navigate, unmount: view.unmount };
}

const field = () => screen.getByLabelText("Keyboard shortcut");
const button = (name: string) => screen.getByRole("button", { name });

function record(...keys: Array<[string, string]>) {
  for (const [key, code] of keys) fireEvent.keyDown(field(), { key, code });
  for (const [key, code] of [...keys].reverse()) fireEvent.keyUp(field(), { key, code });
}
const recordControlShiftK = () => record(["Control", "ControlLeft"], ["Shift", "ShiftLeft"], ["K", "KeyK"]);

/** Lets the registration's answer arrive and the store's delay pass. */
async function pass(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

describe("the set-up page", () => {
  it("opens on the choose step: the window shown, the shortcut event subscribed, the recorder focused", () => {
    const fake = createFakeHost();
    const stop = vi.fn();
    fake.answer("shortcuts.onTriggered", () => stop);
    const { unmount } = open(fake);
    expect(screen.getByRole("heading", { name: "Set it up!" })).toBeVisible();
    expect(screen.getByText("Choose a keyboard shortcut for accessing your items. You can also set one later in Settings.")).toBeVisible();
    expect(field()).toHaveFocus();
    expect(field()).toHaveValue("Set Tessaron Shortcut");
    expect(fake.callsTo("window.show")).toHaveLength(1);
    expect(fake.callsTo("shortcuts.onTriggered")).toHaveLength(1);
    expect(stop).not.toHaveBeenCalled();
    unmount();
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it("Continue with nothing recorded raises the hint; a second press still registers nothing; a valid recording lowers it", async () => {
    const { fake } = open();
    fireEvent.click(button("Continue"));
    expect(screen.getByText("Invalid shortcut!")).toBeVisible();
    expect(field()).toHaveAttribute("aria-invalid", "true");
    fireEvent.click(button("Continue"));
    expect(screen.getByText("Invalid shortcut!")).toBeVisible();
    expect(screen.getByRole("heading", { name: "Set it up!" })).toBeVisible();
    // Command and V alone is never accepted.
    record(["Meta", "MetaLeft"], ["v", "KeyV"]);
    fireEvent.click(button("Continue"));
    await act(() => Promise.resolve());
    expect(fake.callsTo("shortcuts.register")).toEqual([]);
    recordControlShiftK();
    expect(screen.queryByText("Invalid shortcut!")).toBeNull();
    expect(field()).toHaveAttribute("aria-invalid", "false");
  });

  it("registers a valid recording, stores it 300 ms later and only then shows the test step", async () => {
    vi.useFakeTimers();
    const { fake } = open();
    recordControlShiftK();
    expect(field()).toHaveValue("Ctrl + Shift + K");
    fireEvent.click(button("Continue"));
    await pass(0);
    expect(fake.callsTo("shortcuts.register")).toEqual([["CONTROL+SHIFT+K"]]);
    // On the test step at once, laid out but hidden until the shortcut is stored.
    expect(screen.queryByRole("heading", { name: "Set it up!" })).toBeNull();
    expect(screen.getByText("Test your Shortcut!")).not.toBeVisible();
    await pass(STORE_DELAY_MS - 10);
    expect(localStorage.getItem("shortcut")).toBeNull();
    await pass(10);
    expect(localStorage.getItem("shortcut")).toBe('"CONTROL+SHIFT+K"');
    expect(screen.getByRole("heading", { name: "Test your Shortcut!" })).toBeVisible();
    expect(screen.getByText("Ctrl + Shift + K")).toBeVisible();
    expect(screen.getByText("To see your saved items, press the shortcut.")).toBeVisible();
    expect(button("Start using Tessaron")).toBeDisabled();
  });

  it("a refused registration logs, shows the toast, stays on the choose step and stores nothing", async () => {
    vi.useFakeTimers();
    const fake = createFakeHost();
    const refusal = new Error('Failed to register shortcut "CONTROL+SHIFT+K": taken');
    fake.fail("shortcuts.register", refusal);
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    open(fake);
    recordControlShiftK();
    fireEvent.click(button("Continue"));
    await pass(STORE_DELAY_MS * 2);
    expect(logged).toHaveBeenCalledWith("Failed to register shortcut:", refusal);
    expect(screen.getByText(REJECTED)).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Set it up!" })).toBeVisible();
    expect(field()).toHaveValue("Ctrl + Shift + K");
    expect(localStorage.getItem("shortcut")).toBeNull();
  });

  it("the first press in the test step marks it; Start using Tessaron goes to the history", async () => {
    vi.useFakeTimers();
    const { fake, navigate } = open();
    // A press before the test step marks nothing.
    act(() => fake.triggerShortcut());
    recordControlShiftK();
    fireEvent.click(button("Continue"));
    await pass(STORE_DELAY_MS);
    expect(button("Start using Tessaron")).toBeDisabled();
    act(() => fake.triggerShortcut());
    expect(screen.getByRole("heading", { name: "Your shortcut works!" })).toBeVisible();
    expect(screen.getByText("Awesome! Now you can use it to access your saved items.")).toHaveClass("setup-success");
    fireEvent.click(button("Start using Tessaron"));
    expect(navigate).toHaveBeenCalledWith("/");
  });

  it("Skip for now stores the skip flag and replaces the history entry with the history", () => {
    const { fake, navigate } = open();
    fireEvent.click(button("Skip for now"));
    expect(localStorage.getItem("tessaron.shortcutSetupSkipped")).toBe("true");
    expect(navigate).toHaveBeenCalledWith("/", { replace: true });
    expect(fake.callsTo("shortcuts.register")).toEqual([]);
  });

  it("Go Back keeps the stored shortcut; another recording registers and stores the new one", async () => {
    vi.useFakeTimers();
    const { fake } = open();
    recordControlShiftK();
    fireEvent.click(button("Continue"));
    await pass(STORE_DELAY_MS);
    fireEvent.click(button("Go Back"));
    expect(screen.getByRole("heading", { name: "Set it up!" })).toBeVisible();
    expect(field()).toHaveFocus();
    expect(localStorage.getItem("shortcut")).toBe('"CONTROL+SHIFT+K"');
    record(["Alt", "AltLeft"], ["Shift", "ShiftLeft"], ["/", "Slash"]);
    fireEvent.click(button("Continue"));
    await pass(STORE_DELAY_MS);
    expect(fake.callsTo("shortcuts.register")).toEqual([["CONTROL+SHIFT+K"], ["ALT+SHIFT+/"]]);
    expect(localStorage.getItem("shortcut")).toBe('"ALT+SHIFT+/"');
    expect(screen.getByText("Alt + Shift + /")).toBeVisible();
  });
});
