import { notifyManager } from "@tanstack/react-query";
import { renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeHost } from "../testing/fake-host";
import { createFakeItems } from "../testing/fake-native";
import { tick } from "../testing/fake-runtime";
import { createItemsClient } from "./client";
import { useItemList } from "./item-list";
import { ItemsProvider, startHistoryRuntime, type ItemsRuntime } from "./runtime";
import { createItemStore } from "./store";

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 1) });
  notifyManager.setScheduler(queueMicrotask);
});
afterEach(() => {
  vi.useRealTimers();
});

function started(stored: number, prepare: (native: ReturnType<typeof createFakeItems>) => void = () => undefined) {
  const native = createFakeItems();
  const seeded = native.seed(stored);
  prepare(native);
  const store = createItemStore({ client: createItemsClient(native.channel), localAssets: createFakeHost().host.localAssets! });
  return { native, newestFirst: [...seeded].reverse(), runtime: startHistoryRuntime(store) };
}

/** The list's items and loading flag at each of its draws, the first one first. */
function drawList(runtime: ItemsRuntime) {
  const draws: Array<{ ids: string[]; isLoading: boolean }> = [];
  const wrapper = ({ children }: { children: ReactNode }) => <ItemsProvider runtime={runtime}>{children}</ItemsProvider>;
  renderHook(
    () => {
      const list = useItemList();
      draws.push({ ids: list.items.map((item) => item.id), isLoading: list.isLoading });
      return list;
    },
    { wrapper },
  );
  return draws;
}

describe("the history runtime a start makes", () => {
  it("has read the list's first page of the Inbox before the list draws, which draws those rows at once", async () => {
    const { native, newestFirst, runtime } = started(40);
    await tick();
    expect(native.callsTo("items_get_page")).toEqual([{ request: {}, filter: expect.objectContaining({ collection: { id: "default" } }) }]);
    const draws = drawList(runtime);
    expect(draws[0]).toEqual({ ids: newestFirst.slice(0, draws[0]!.ids.length).map((item) => item.id), isLoading: false });
    expect(draws[0]!.ids.length).toBeGreaterThan(0);
  });

  it("leaves a failed first read to the list, which reads again and draws the rows", async () => {
    const { native, newestFirst, runtime } = started(5, (fake) => fake.failOnce("items_get_page", { kind: "io", message: "disk busy" }));
    await tick();
    const draws = drawList(runtime);
    await tick();
    expect(native.callsTo("items_get_page")).toHaveLength(2);
    expect(draws.at(-1)).toEqual({ ids: newestFirst.map((item) => item.id), isLoading: false });
  });
});
