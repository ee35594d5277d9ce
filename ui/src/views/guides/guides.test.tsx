// The guide pages on the fake host: the hiding notice's timer (the history
// first, then the host's hide, also when hiding fails), the guide's
// navigations, this desktop's managers, the steps when the app identifiers
// cannot be read or used, and a copy that fails.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeHost, type FakeHost } from "../../testing/fake-host";
import { HIDE_AFTER_MS, HidingPage } from "./HidingPage";
import { WindowManagerPage } from "./WindowManagerPage";
import type { WindowManager } from "./window-manager-steps";

afterEach(() => vi.useRealTimers());

describe("the hiding notice", () => {
  it.each([
    ["hiding works", null],
    ["the window cannot be hidden", new Error("no window")],
  ])("goes to the history after two seconds, then hides, when %s", async (_, failure) => {
    vi.useFakeTimers();
    const fake = createFakeHost();
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const order: string[] = [];
    const navigate = vi.fn(() => void order.push("navigate"));
    fake.answer("window.hide", () => {
      order.push("hide");
      if (failure) throw failure;
    });
    render(<HidingPage host={fake.host} navigate={navigate} />);
    expect(screen.getByRole("heading", { name: "Tessaron is running! 🥳" })).toBeInTheDocument();

    await act(() => vi.advanceTimersByTimeAsync(HIDE_AFTER_MS - 1));
    expect(order).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(order).toEqual(["navigate", "hide"]);
    expect(navigate).toHaveBeenCalledWith("/");
    expect(logged.mock.calls.map((call) => call[0])).toEqual(failure ? ["Could not hide the window:"] : []);
  });

  it("does nothing when it is left before the two seconds", async () => {
    vi.useFakeTimers();
    const fake = createFakeHost();
    const navigate = vi.fn();
    const view = render(<HidingPage host={fake.host} navigate={navigate} />);
    view.unmount();
    await vi.advanceTimersByTimeAsync(HIDE_AFTER_MS * 2);
    expect(navigate).not.toHaveBeenCalled();
    expect(fake.callsTo("window.hide")).toEqual([]);
  });
});

async function openGuide(manager: WindowManager | undefined, fake: FakeHost = createFakeHost()) {
  const navigate = vi.fn();
  const view = render(<WindowManagerPage host={fake.host} manager={manager} navigate={navigate} />);
  await screen.findByRole("heading", { level: 1 });
  return { fake, navigate, view };
}

const FAILED = "Tessaron couldn't write the steps for this window manager from its app details. Restart Tessaron and try again.";

describe("the window-manager guide", () => {
  it("shows the window, and nothing while the identifiers are read", async () => {
    const fake = createFakeHost();
    let answer: (name: string) => void = () => undefined;
    fake.answer("appInfo.getName", () => new Promise<string>((resolve) => (answer = resolve)));
    const { container } = render(<WindowManagerPage host={fake.host} manager="i3" navigate={vi.fn()} />);
    expect(fake.callsTo("window.show")).toEqual([[]]);
    expect(container).toBeEmptyDOMElement();
    await act(async () => answer("Tessaron"));
    expect(screen.getByRole("heading", { name: "Set up i3 yourself." })).toHaveFocus();
  });

  it.each([
    ["a manager's button", undefined, "Set up for Hyprland", ["/window-manager", { search: { manager: "hyprland" } }]],
    ["Back on the choose screen", undefined, "Back", ["/settings", { replace: true }]],
    ["I've done this", "i3", "I've done this", ["/settings", { replace: true }]],
    ["Back on the guide", "i3", "Back", ["/window-manager", { replace: true, search: {} }]],
  ] as const)("%s navigates", async (_, manager, button, to) => {
    const { navigate } = await openGuide(manager);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(navigate.mock.calls).toEqual([to]);
  });

  it("offers this desktop's managers in order, without the alert, its heading focused", async () => {
    await openGuide(undefined);
    expect(screen.getByRole("heading", { name: "Set up your window manager yourself" })).toHaveFocus();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual([
      "Set up for i3",
      "Set up for sway",
      "Set up for Hyprland",
      "Back",
    ]);
  });

  it.each([
    ["unreadable identifiers", (fake: FakeHost) => fake.fail("appInfo.getIdentifier", new Error("no identifier")), true],
    ["a name that cannot be written into a rule", (fake: FakeHost) => fake.answer("appInfo.getName", () => ".tessaron"), false],
  ])("with %s, a guide shows the choose screen with the alert", async (_, script, logs) => {
    const fake = createFakeHost();
    script(fake);
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await openGuide("sway", fake);
    expect(screen.getByRole("alert")).toHaveTextContent(FAILED);
    if (logs) expect(logged).toHaveBeenCalledWith("Could not read the app identifiers:", new Error("no identifier"));
  });

  it("names each step's file, with the program's own class in the rule and no look-up step", async () => {
    await openGuide("i3");
    const steps = screen.getAllByRole("listitem").map((item) => item.querySelector("p")!.textContent);
    expect(steps).toEqual(["Add these lines to ~/.config/i3/config.", "Run this command."]);
    expect(screen.getByLabelText("Instructions for step 1").textContent).toBe(
      'for_window [class="^Tessaron$"] floating enable, sticky enable',
    );
  });

  it("a copy that fails says so in its step's status, which clears after two seconds", async () => {
    const writeText = vi.fn(() => Promise.reject(new Error("denied")));
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    await openGuide("i3");
    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy step 1" })));
    expect(writeText).toHaveBeenCalledWith('for_window [class="^Tessaron$"] floating enable, sticky enable');
    const statuses = () => screen.getAllByRole("status").map((status) => status.textContent);
    expect(statuses()).toEqual(["Couldn't copy. Select the text and copy it yourself.", ""]);
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(statuses()).toEqual(["", ""]);
  });
});
