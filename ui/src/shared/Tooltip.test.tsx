// The tooltip: shown after 300 ms of hover or at once on keyboard focus,
// named by its element while open, and gone on leaving, blur, Escape and a
// press elsewhere; focus that comes with a pointer press shows nothing, and
// a press that ended without focus does not hold back the next.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Tooltip } from "./Tooltip";

function setup() {
  const { unmount } = render(
    <>
      <Tooltip text="Copied from Editor">{(wiring) => <button type="button" {...wiring}>badge</button>}</Tooltip>
      <p>elsewhere</p>
    </>,
  );
  return Object.assign(screen.getByRole("button", { name: "badge" }), { unmount });
}

describe("the row tooltip", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("opens 300 ms after the pointer enters, is its element's description, and closes when it leaves", () => {
    const badge = setup();
    fireEvent.pointerEnter(badge);
    act(() => vi.advanceTimersByTime(299));
    expect(screen.queryByRole("tooltip")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    const tip = screen.getByRole("tooltip");
    expect(tip).toHaveTextContent("Copied from Editor");
    expect(badge).toHaveAttribute("aria-describedby", tip.id);
    fireEvent.pointerLeave(badge);
    expect(screen.queryByRole("tooltip")).toBeNull();
    expect(badge).not.toHaveAttribute("aria-describedby");
  });

  it("a pointer that leaves before the delay opens nothing", () => {
    const badge = setup();
    fireEvent.pointerEnter(badge);
    act(() => vi.advanceTimersByTime(200));
    fireEvent.pointerLeave(badge);
    act(() => vi.advanceTimersByTime(500));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("keyboard focus opens it at once; focus after a pointer press does not", () => {
    const badge = setup();
    fireEvent.focus(badge);
    expect(screen.getByRole("tooltip")).toHaveTextContent("Copied from Editor");
    fireEvent.blur(badge);
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.pointerDown(badge);
    fireEvent.focus(badge);
    expect(screen.queryByRole("tooltip")).toBeNull();
    // Once focus has left, the keyboard's next focus shows it again.
    fireEvent.blur(badge);
    fireEvent.focus(badge);
    expect(screen.getByRole("tooltip")).toBeInTheDocument();
  });

  it.each([
    ["released", (badge: HTMLElement) => fireEvent.pointerUp(badge)],
    ["dragged away", (badge: HTMLElement) => fireEvent.pointerLeave(badge)],
  ])("a press that ended without focus (%s) does not hide the keyboard's next focus", (_how, end) => {
    const badge = setup();
    fireEvent.pointerDown(badge);
    end(badge);
    fireEvent.focus(badge);
    expect(screen.getByRole("tooltip")).toHaveTextContent("Copied from Editor");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" }), false],
    ["a press elsewhere", () => fireEvent.pointerDown(screen.getByText("elsewhere")), false],
    ["a press on the tooltip", () => fireEvent.pointerDown(screen.getByRole("tooltip")), true],
    ["another key", () => fireEvent.keyDown(document, { key: "a" }), true],
  ])("%s while it is open", (_what, press, stays) => {
    const badge = setup();
    fireEvent.focus(badge);
    press();
    expect(screen.queryByRole("tooltip") !== null).toBe(stays);
  });

  it("a tooltip unmounted while its delay runs opens nothing", () => {
    const badge = setup();
    fireEvent.pointerEnter(badge);
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    badge.unmount();
    act(() => vi.advanceTimersByTime(500));
    expect(screen.queryByRole("tooltip")).toBeNull();
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
