import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ItemsChange } from "./changes";
import { createRefreshCoalescer, createRefreshHub, type RefreshHandler, type RefreshScope } from "./refresh";

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

/** A refresh that records when it started and finishes when the test says. */
function recordedRefresh() {
  const starts: number[] = [];
  const finish: Array<() => void> = [];
  const refresh = vi.fn(() => {
    starts.push(Date.now());
    return new Promise<void>((resolve) => finish.push(resolve));
  });
  return { refresh, starts, finishNext: async () => { finish.shift()?.(); await vi.advanceTimersByTimeAsync(0); } };
}

describe("the refresh coalescer", () => {
  it.each<[string, number[], number[]]>([
    ["one notice: 250 ms later", [0], [250]],
    ["ten notices 100 ms apart: once, at 1,000 ms", [0, 100, 200, 300, 400, 500, 600, 700, 800, 900], [1000]],
    ["two notices 200 ms apart: 250 ms after the second", [0, 200], [450]],
    ["two bursts", [0, 1500], [250, 1750]],
  ])("%s", async (_name, notices, expected) => {
    const { refresh, starts, finishNext } = recordedRefresh();
    const coalescer = createRefreshCoalescer(refresh);
    for (const at of notices) {
      await vi.advanceTimersByTimeAsync(at - Date.now());
      coalescer.request();
      await finishNext();
    }
    await vi.advanceTimersByTimeAsync(3000);
    expect(starts).toEqual(expected);
  });

  it("runs one refresh at a time and queues at most one more", async () => {
    const { refresh, starts, finishNext } = recordedRefresh();
    const coalescer = createRefreshCoalescer(refresh);
    coalescer.request();
    await vi.advanceTimersByTimeAsync(250); // the first run starts and keeps running
    for (let i = 0; i < 3; i++) {
      coalescer.request();
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(starts).toEqual([250]);
    await finishNext();
    expect(starts).toEqual([250, 1150]);
    await finishNext();
    await vi.advanceTimersByTimeAsync(2000);
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  it("cancel drops the pending timer and the queued run", async () => {
    const { refresh, starts, finishNext } = recordedRefresh();
    const coalescer = createRefreshCoalescer(refresh);
    coalescer.request();
    await vi.advanceTimersByTimeAsync(250);
    coalescer.request();
    await vi.advanceTimersByTimeAsync(250); // queued behind the running one
    coalescer.request();
    coalescer.cancel();
    await finishNext();
    await vi.advanceTimersByTimeAsync(2000);
    expect(starts).toEqual([250]);
  });

  it("logs a failed refresh and goes on refreshing", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const refresh = vi.fn().mockRejectedValueOnce(new Error("gone")).mockResolvedValue(undefined);
    const coalescer = createRefreshCoalescer(refresh);
    coalescer.request();
    await vi.advanceTimersByTimeAsync(250);
    coalescer.request();
    await vi.advanceTimersByTimeAsync(250);
    expect(error).toHaveBeenCalledWith("Items refresh failed:", new Error("gone"));
    expect(refresh).toHaveBeenCalledTimes(2);
  });
});

describe("the refresh hub", () => {
  function feed() {
    const listeners = new Set<(change: ItemsChange) => void>();
    return {
      subscribe: vi.fn((listener: (change: ItemsChange) => void) => {
        listeners.add(listener);
        return () => void listeners.delete(listener);
      }),
      send: (change: ItemsChange) => listeners.forEach((l) => l(change)),
      size: () => listeners.size,
    };
  }
  const handler = (apply: RefreshHandler["apply"]) => ({ apply: vi.fn(apply), refresh: vi.fn((_scope: RefreshScope) => undefined) });

  it("gives a key one subscription, asks its first handler, and hands it the gathered ids once", async () => {
    const changes = feed();
    const hub = createRefreshHub(changes);
    const first = handler((c) => (c.kind === "touch" ? { revalidate: "pagesWith", ids: c.itemIds } : { revalidate: "none" }));
    const second = handler(() => ({ revalidate: "all" }));
    const releaseFirst = hub.acquire(["items", "{}", "local-device"], first);
    hub.acquire(["items", "{}", "local-device"], second);
    expect(changes.subscribe).toHaveBeenCalledTimes(1);
    changes.send({ kind: "touch", itemIds: ["a"] });
    changes.send({ kind: "delete", itemIds: ["z"] });
    changes.send({ kind: "touch", itemIds: ["b", "a"] });
    await vi.advanceTimersByTimeAsync(250);
    expect(second.apply).not.toHaveBeenCalled();
    expect(first.refresh).toHaveBeenCalledTimes(1);
    expect(first.refresh.mock.calls[0]![0]).toEqual({ all: false, ids: new Set(["a", "b"]) });
    // Once the first is released, the next one answers and refreshes.
    releaseFirst();
    releaseFirst();
    changes.send({ kind: "upsert", itemIds: ["c"] });
    await vi.advanceTimersByTimeAsync(250);
    expect(second.refresh).toHaveBeenCalledWith({ all: true, ids: new Set() });
  });

  it.each<[string, unknown[], unknown[], number]>([
    ["the same key: one entry", ["items", "a", "total"], ["items", "a", "total"], 1],
    ["another scope: two", ["items", "a", "total"], ["items", "b", "total"], 2],
    ["a key and a longer one it is a prefix of: two", ["items", "a"], ["items", "a", "total"], 2],
    ["objects in another key order, which the cache holds as one: one", ["x", { a: 1, b: 2 }], ["x", { b: 2, a: 1 }], 1],
  ])("tells keys apart as the query cache does (%s)", (_name, one, other, subscriptions) => {
    const changes = feed();
    const hub = createRefreshHub(changes);
    hub.acquire(one, handler(() => ({ revalidate: "none" })));
    hub.acquire(other, handler(() => ({ revalidate: "none" })));
    expect(changes.subscribe).toHaveBeenCalledTimes(subscriptions);
  });

  it("ends the subscription and the pending refresh with the last release", async () => {
    const changes = feed();
    const hub = createRefreshHub(changes);
    const only = handler(() => ({ revalidate: "all" }));
    const release = hub.acquire(["items/earliest", "local-device"], only);
    changes.send({ kind: "reset" });
    release();
    await vi.advanceTimersByTimeAsync(1000);
    expect(only.refresh).not.toHaveBeenCalled();
    expect(changes.size()).toBe(0);
    hub.acquire(["items/earliest", "local-device"], only);
    expect(changes.subscribe).toHaveBeenCalledTimes(2);
  });
});
