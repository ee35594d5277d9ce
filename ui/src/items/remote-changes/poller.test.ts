// The poll follows the window: it ticks on its interval only while the window
// is shown, at once when it is shown again or gains focus, and never after
// its listener has left.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageVisibility } from "../../shared/window-visibility";
import { createChangePoller } from "./poller";

let hidden = false;
const setHidden = (value: boolean) => {
  hidden = value;
  document.dispatchEvent(new Event("visibilitychange"));
};
const focus = () => window.dispatchEvent(new Event("focus"));

beforeEach(() => {
  hidden = false;
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
  vi.useFakeTimers();
});
let cleanup = () => undefined as void;
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the change poll", () => {
  it("ticks every interval while shown, not while hidden, and at once when shown again", () => {
    const ticks = vi.fn();
    const unsubscribe = createChangePoller({ visibility: pageVisibility() }).subscribe(ticks);
    vi.advanceTimersByTime(29_999);
    expect(ticks).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(ticks).toHaveBeenCalledTimes(1);
    setHidden(true);
    focus();
    vi.advanceTimersByTime(120_000);
    expect(ticks).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10_000);
    setHidden(false);
    expect(ticks).toHaveBeenCalledTimes(2);
    // The interval counts from the moment the window came back.
    vi.advanceTimersByTime(29_999);
    expect(ticks).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(ticks).toHaveBeenCalledTimes(3);
    focus();
    expect(ticks).toHaveBeenCalledTimes(4);
    unsubscribe();
    focus();
    setHidden(true);
    setHidden(false);
    vi.advanceTimersByTime(60_000);
    expect(ticks).toHaveBeenCalledTimes(4);
  });

  it("subscribed while hidden, it waits for the window", () => {
    hidden = true;
    const ticks = vi.fn();
    cleanup = createChangePoller({ intervalMs: 1_000 }).subscribe(ticks);
    vi.advanceTimersByTime(5_000);
    expect(ticks).not.toHaveBeenCalled();
    setHidden(false);
    vi.advanceTimersByTime(1_000);
    expect(ticks).toHaveBeenCalledTimes(2);
  });
});
