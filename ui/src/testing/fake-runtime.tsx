// Test helpers of the history data layer: a runtime over the fake native
// items and the fake host, the provider around a hook, and a clock step
// that lets every answer chain settle.
import { act } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { createFakeHost } from "./fake-host";
import { createItemsClient } from "../items/client";
import { createFakeItems } from "./fake-native";
import { canonicalFilter, type FilterInput } from "../items/filter";
import { createItemsRuntime, ItemsProvider } from "../items/runtime";
import { createItemStore } from "../items/store";

export function fakeRuntime({ filter = {} }: { filter?: FilterInput } = {}) {
  const native = createFakeItems();
  const fake = createFakeHost();
  const store = createItemStore({ client: createItemsClient(native.channel), localAssets: fake.host.localAssets! });
  const runtime = createItemsRuntime({ store });
  runtime.state.setState({ filter: canonicalFilter(filter) });
  const wrapper = ({ children }: { children: ReactNode }) => <ItemsProvider runtime={runtime}>{children}</ItemsProvider>;
  return { native, fake, store, runtime, wrapper };
}

/** Moves the fake clock on, then lets every chain of answers that needs no more time settle. */
export const tick = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
    for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(0);
  });
