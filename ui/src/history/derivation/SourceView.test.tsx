// The source view over the fake items service: the title while a source
// loads and once it has, and a failed read with its Retry.
import { notifyManager } from "@tanstack/react-query";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeRuntime, tick } from "../../testing/fake-runtime";
import { SourceView } from "./SourceView";
import { closeSourceView, pushSource } from "./source-view-state";

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 1) });
  notifyManager.setScheduler(queueMicrotask);
});
afterEach(() => {
  act(() => void closeSourceView());
  vi.useRealTimers();
});

describe("the source view", () => {
  it("says it loads, then shows the source under a dated title", async () => {
    const { native, wrapper } = fakeRuntime();
    const [item] = native.seed(1, () => ({ text: "the original words" }));
    const release = native.hold("items_get_item");
    render(<SourceView />, { wrapper });
    act(() => pushSource(item!.id));
    expect(screen.getByRole("heading").textContent).toBe("Source item");
    expect(screen.getByRole("status").textContent).toBe("Loading source…");
    release();
    await tick();
    expect(screen.getByRole("heading").textContent).toMatch(/^Source item · /);
    expect(screen.getByText("the original words")).toBeTruthy();
  });

  it("offers Retry after a failed read and shows the source once it reads", async () => {
    const { native, wrapper } = fakeRuntime();
    const [item] = native.seed(1, () => ({ text: "read at last" }));
    native.fail("items_get_item", { status: null, message: "locked" });
    render(<SourceView />, { wrapper });
    act(() => pushSource(item!.id));
    await tick();
    expect(screen.getByRole("alert").textContent).toContain("Could not load the source.");
    native.answer("items_get_item", () => item);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await tick();
    expect(screen.getByText("read at last")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
