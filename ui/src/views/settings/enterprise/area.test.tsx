// The wrapper of an Enterprise-tab area: a change started while another runs
// does nothing, a success is followed by a fresh read, a failure keeps the
// error's message (or the area's text when it has none) without a read,
// and busy ends either way.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NetworkError } from "../../../service/client";
import { useChangeArea } from "./area";

function deferred() {
  let settle!: { resolve: () => void; reject: (error: unknown) => void };
  const promise = new Promise<void>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

describe("an area's change wrapper", () => {
  it("ignores a second change while the first runs, then reads again once", async () => {
    const refetch = vi.fn(async () => undefined);
    const { result } = renderHook(() => useChangeArea("Could not complete the change.", refetch));
    const first = deferred();
    const send = vi.fn(() => first.promise);
    let outcomes: Promise<boolean[]>;
    act(() => {
      // Both in one tick, as a double click lands before any re-render.
      outcomes = Promise.all([result.current.run(send), result.current.run(send)]);
    });
    expect(result.current.busy).toBe(true);
    await act(async () => {
      first.resolve();
      expect(await outcomes).toEqual([true, false]);
    });
    expect(send).toHaveBeenCalledTimes(1);
    expect(refetch).toHaveBeenCalledTimes(1);
    expect(result.current).toMatchObject({ busy: false, error: null });
  });

  it.each([
    ["the error's message", new Error("Only an owner can do this"), "Only an owner can do this"],
    ["the area's text for an error without one", new Error(""), "The change could not be saved."],
    ["the area's text for a thrown value without a message", { status: 500 }, "The change could not be saved."],
    ["the area's text for a request that got no answer", new NetworkError("Failed to fetch"), "The change could not be saved."],
  ])("a failure keeps %s and reads nothing", async (_case, failure, shown) => {
    const refetch = vi.fn(async () => undefined);
    const { result } = renderHook(() => useChangeArea("The change could not be saved.", refetch));
    await act(async () => {
      expect(await result.current.run(() => Promise.reject(failure))).toBe(false);
    });
    expect(result.current).toMatchObject({ busy: false, error: shown });
    expect(refetch).not.toHaveBeenCalled();
    // The next change clears the line.
    await act(async () => {
      await result.current.run(async () => undefined);
    });
    expect(result.current.error).toBeNull();
  });
});
