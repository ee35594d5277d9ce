import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateFlowSnapshot } from "../../app/auto-update";
import { FIRST_CHECK_DELAY_MS } from "../../app/auto-update";
import type { AutoUpdatePort, UpdateHandle } from "../../host/auto-update";
import type { TessaronHost } from "../../host/contract";
import { flagValues, type FeatureFlags } from "../../service/telemetry/flags";
import { SettingsProvider, createSettingsStore, type SettingsStore } from "../../settings";
import { createFakeHost } from "../../testing/fake-host";
import { UpdateBanner, UpdateBannerView, useUpdateFlow } from "./UpdateBanner";

const noop = () => undefined;

describe("the update banner's texts", () => {
  const downloading = (downloaded: number, total: number | null): UpdateFlowSnapshot => ({
    state: { phase: "downloading", version: "0.0.28", downloaded, total },
    visible: true,
  });

  it.each([
    ["half of a known total", downloading(2_500, 5_000), "Downloading Tessaron 0.0.28… 50%", "50"],
    ["a third", downloading(1, 3), "Downloading Tessaron 0.0.28… 33%", "33"],
    ["more than the total", downloading(9_000, 5_000), "Downloading Tessaron 0.0.28… 100%", "100"],
    ["a total of 0", downloading(0, 0), "Downloading Tessaron 0.0.28…", null],
    ["no total", downloading(700, null), "Downloading Tessaron 0.0.28…", null],
  ])("downloading with %s", (_, snapshot, message, value) => {
    render(<UpdateBannerView snapshot={snapshot} onRestart={noop} onLater={noop} />);
    expect(screen.getByText("Tessaron 0.0.28")).toBeInTheDocument();
    expect(screen.getByText(message)).toBeInTheDocument();
    const bar = screen.getByRole("progressbar", { name: "Update download progress" });
    expect(bar.getAttribute("value")).toBe(value);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("ready offers Restart and update and Later; installing shows both disabled", () => {
    const onRestart = vi.fn();
    const onLater = vi.fn();
    const { rerender } = render(
      <UpdateBannerView
        snapshot={{ state: { phase: "ready", version: "0.0.28", notes: null }, visible: true }}
        onRestart={onRestart}
        onLater={onLater}
      />,
    );
    expect(screen.getByText("Tessaron 0.0.28 is ready")).toBeInTheDocument();
    expect(screen.getByText("Restart to finish installing. Tessaron keeps working until you do.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Restart and update" }));
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(onRestart).toHaveBeenCalledTimes(1);
    expect(onLater).toHaveBeenCalledTimes(1);

    rerender(
      <UpdateBannerView snapshot={{ state: { phase: "installing", version: "0.0.28" }, visible: true }} onRestart={onRestart} onLater={onLater} />,
    );
    expect(screen.getByText("Installing Tessaron 0.0.28…")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Restart and update" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Later" })).toBeDisabled();
  });

  it("the live region stays, empty, while nothing is to be shown", () => {
    const { container, rerender } = render(
      <UpdateBannerView snapshot={{ state: { phase: "idle" }, visible: false }} onRestart={noop} onLater={noop} />,
    );
    const region = container.querySelector("section")!;
    expect(region.getAttribute("aria-live")).toBe("polite");
    expect(region).toBeEmptyDOMElement();
    rerender(
      <UpdateBannerView snapshot={{ state: { phase: "ready", version: "0.0.28", notes: null }, visible: false }} onRestart={noop} onLater={noop} />,
    );
    expect(container.querySelector("section")).toBe(region);
    expect(region).toBeEmptyDOMElement();
  });
});

describe("the frame's update flow", () => {
  let store: SettingsStore;
  beforeEach(() => {
    vi.useFakeTimers();
    store = createSettingsStore({ storage: null, window: null });
  });
  afterEach(() => vi.useRealTimers());

  function mount(options: { capability?: boolean; port?: boolean; flags?: Partial<FeatureFlags> } = {}) {
    const checks: number[] = [];
    const handle: UpdateHandle = {
      version: "0.0.28",
      notes: null,
      download: async (progress) => progress({ downloaded: 10, total: 10 }),
      install: async () => undefined,
      close: async () => undefined,
    };
    const port: AutoUpdatePort = {
      check: async () => {
        checks.push(Date.now());
        return handle;
      },
    };
    const fake = createFakeHost({ capabilities: { appAutoUpdate: options.capability ?? true } });
    const host: TessaronHost = { ...fake.host, ...(options.port === false ? {} : { autoUpdate: port }) };
    const flags = { ...flagValues(), ...options.flags };
    function Frame() {
      return <UpdateBanner flow={useUpdateFlow(host, flags)} />;
    }
    const view = render(
      <SettingsProvider store={store}>
        <Frame />
      </SettingsProvider>,
    );
    return { checks, view };
  }

  it("checks 10 s after mount and shows the ready update", async () => {
    const { checks } = mount();
    await act(() => vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS));
    expect(checks).toHaveLength(1);
    expect(screen.getByText("Tessaron 0.0.28 is ready")).toBeInTheDocument();
  });

  it.each([
    ["the setting off", { setting: false }],
    ["the rollout flag off", { flags: { autoUpdate: false } }],
    ["no capability", { capability: false }],
    ["no port", { port: false }],
  ] as const)("with %s no check is made and no banner shows", async (_, options) => {
    if ("setting" in options) store.set("autoUpdate", false);
    const { checks } = mount(options as Parameters<typeof mount>[0]);
    await act(() => vi.advanceTimersByTimeAsync(10 * FIRST_CHECK_DELAY_MS));
    expect(checks).toHaveLength(0);
    expect(screen.queryByText("Tessaron 0.0.28 is ready")).toBeNull();
  });

  it("turning the setting on checks 10 s later; turning it off hides the ready update", async () => {
    store.set("autoUpdate", false);
    const { checks } = mount();
    await act(() => vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS));
    act(() => store.set("autoUpdate", true));
    await act(() => vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1));
    expect(checks).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(checks).toHaveLength(1);
    expect(screen.getByText("Tessaron 0.0.28 is ready")).toBeInTheDocument();
    act(() => store.set("autoUpdate", false));
    expect(screen.queryByText("Tessaron 0.0.28 is ready")).toBeNull();
  });
});
