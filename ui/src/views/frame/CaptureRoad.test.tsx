// The mounted capture road over the history data layer: a copy announced by
// the host becomes an item of the native store, with its files adopted; the
// road stops listening when it is unmounted.
import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAssetLayer } from "../../host/asset-layer";
import { createSettingsStore, SettingsProvider } from "../../settings";
import { fakeRuntime, tick } from "../../testing/fake-runtime";
import { CaptureRoad } from "./CaptureRoad";
import { capturedClipboard } from "../../testing/captures";

const capture = capturedClipboard;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the mounted capture road", () => {
  it("stores each copy through the items client until it is unmounted", async () => {
    const { native, fake, wrapper: Items } = fakeRuntime();
    const settings = createSettingsStore({ storage: null, window: null });
    let next = 0;
    const view = render(
      <SettingsProvider store={settings}>
        <Items>
          <CaptureRoad host={fake.host} assets={createAssetLayer({ localAssets: fake.host.localAssets! })} newId={() => `n${++next}`} />
        </Items>
      </SettingsProvider>,
    );
    expect(fake.captureSubscribers()).toBe(1);
    fake.emitCapture(capture({ text: "hello" }));
    fake.emitCapture(capture({ text: "a.txt", captureId: "cap1", localAssets: { f1: "f1" }, files: [{ name: "a.txt", mimeType: "text/plain", byteLength: 1, assetId: "f1" }] }));
    await tick();
    expect(native.callsTo("items_create").map((args) => args.item)).toEqual([
      { id: "n1", source: "clipboard", text: "hello", contentType: null, subType: null },
      { id: "n2", source: "clipboard", text: "a.txt", contentType: "files", subType: null, files: [{ name: "a.txt", mimeType: "text/plain", byteLength: 1, assetId: "f1" }] },
    ]);
    expect(native.items.get("n1")?.text).toBe("hello");
    expect(fake.callsTo("localAssets.adopt")).toEqual([["n2", "f1", { captureId: "cap1", fileName: "f1" }]]);
    settings.set("clipboardIntegration", false);
    fake.emitCapture(capture({ text: "not watched" }));
    await tick();
    expect(native.callsTo("items_create")).toHaveLength(2);
    view.unmount();
    expect(fake.captureSubscribers()).toBe(0);
  });
});
