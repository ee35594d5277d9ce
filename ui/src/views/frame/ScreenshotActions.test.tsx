// The mounted screenshot actions over the history data layer: while mounted
// the hand-over holds them and a saved screenshot becomes an item of the
// native store; unmounted, the hand-over holds none.
import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeRuntime, tick } from "../../testing/fake-runtime";
import { createScreenshotHandOver } from "../../items/capture/screenshot";
import { ScreenshotActions } from "./ScreenshotActions";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the mounted screenshot actions", () => {
  it("are in the hand-over while mounted and store a saved screenshot through the items client", async () => {
    const { native, fake, wrapper: Items } = fakeRuntime();
    const handOver = createScreenshotHandOver();
    fake.answer("screenshot.crop", () => new Uint8Array([137, 80, 78, 71]));
    let next = 0;
    const view = render(
      <Items>
        <ScreenshotActions host={fake.host} handOver={handOver} clearCapture={() => undefined} newId={() => `n${++next}`} toasts={{ success() {}, warning() {}, error() {} }} />
      </Items>,
    );
    const run = handOver.getState().run;
    expect(run).not.toBeNull();
    void run!("save", { sx: 0, sy: 0, width: 2, height: 2 });
    await tick();
    expect(native.callsTo("items_create").map((args) => args.item)).toEqual([
      { id: "n1", source: "manual", image: "asset:n2", contentType: "image", subType: "screenshot" },
    ]);
    expect(fake.assets.has("n1/n2")).toBe(true);
    view.unmount();
    expect(handOver.getState().run).toBeNull();
  });
});
