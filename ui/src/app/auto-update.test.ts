import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AutoUpdatePort, DownloadProgress, UpdateHandle } from "../host/auto-update";
import {
  CHECK_INTERVAL_MS,
  FIRST_CHECK_DELAY_MS,
  LATER_MS,
  createUpdateFlow,
  type UpdateFlow,
} from "./auto-update";

interface FakeUpdate {
  handle: UpdateHandle;
  progress: (report: DownloadProgress) => void;
  finish(): Promise<void>;
  fail(error?: unknown): Promise<void>;
  closed: number;
  installs: number;
}

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A fake port whose checks answer what the test queues (an update, nothing
// or a failure), with updates whose downloads the test drives.
function fakePort() {
  const answers: Array<() => Promise<UpdateHandle | null>> = [];
  const updates: FakeUpdate[] = [];
  let checks = 0;
  let pendingCheck: ReturnType<typeof deferred> | null = null;
  const port: AutoUpdatePort = {
    check() {
      checks += 1;
      const next = answers.shift();
      return next ? next() : Promise.resolve(null);
    },
  };
  function update(version: string, install: () => Promise<void> = async () => undefined): FakeUpdate {
    const download = deferred();
    const fake: FakeUpdate = {
      progress: () => undefined,
      closed: 0,
      installs: 0,
      handle: {
        version,
        notes: `notes of ${version}`,
        download(progress) {
          fake.progress = progress;
          return download.promise;
        },
        install() {
          fake.installs += 1;
          return install();
        },
        async close() {
          fake.closed += 1;
        },
      },
      async finish() {
        download.resolve();
        await vi.advanceTimersByTimeAsync(0);
      },
      async fail(error = new TypeError("network down")) {
        download.reject(error);
        await vi.advanceTimersByTimeAsync(0);
      },
    };
    updates.push(fake);
    return fake;
  }
  return {
    port,
    updates,
    get checks() {
      return checks;
    },
    /** The next check finds this update. */
    offer(version: string, install?: () => Promise<void>) {
      const fake = update(version, install);
      answers.push(async () => fake.handle);
      return fake;
    },
    /** The next check fails. */
    failNext(error: unknown) {
      answers.push(() => Promise.reject(error));
    },
    /** The next check waits until released. */
    holdNext() {
      pendingCheck = deferred();
      const held = pendingCheck;
      answers.push(() => held.promise.then(() => null));
      return held;
    },
  };
}

function setup() {
  const fake = fakePort();
  const events: Array<[string, Record<string, unknown>]> = [];
  const errors: string[] = [];
  const visibility = new Set<(visible: boolean) => void>();
  const online = new Set<() => void>();
  const flow = createUpdateFlow({
    port: fake.port,
    track: (event, properties) => events.push([event, properties]),
    showError: (text) => errors.push(text),
    visibility: {
      onVisibilityChange: (listener) => {
        visibility.add(listener);
        return () => visibility.delete(listener);
      },
    },
    onOnline: (listener) => {
      online.add(listener);
      return () => online.delete(listener);
    },
  });
  return {
    fake,
    flow,
    events,
    errors,
    eventNames: () => events.map(([name]) => name),
    show: () => visibility.forEach((listener) => listener(true)),
    hide: () => visibility.forEach((listener) => listener(false)),
    comeOnline: () => online.forEach((listener) => listener()),
  };
}

const phase = (flow: UpdateFlow) => flow.snapshot().state.phase;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the update check schedule", () => {
  it("checks 10 s after the flow is enabled, then every 6 h, and never while disabled", async () => {
    const { fake, flow, events } = setup();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(fake.checks).toBe(0);
    expect(flow.snapshot().visible).toBe(false);

    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1);
    expect(fake.checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.checks).toBe(1);
    expect(events).toEqual([["desktop_update_checked", { result: "current" }]]);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - 1);
    expect(fake.checks).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.checks).toBe(2);

    flow.setEnabled(false);
    await vi.advanceTimersByTimeAsync(3 * CHECK_INTERVAL_MS);
    expect(fake.checks).toBe(2);
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(fake.checks).toBe(3);
  });

  it("checks at once when shown or back online before the first timed check, then not again within 6 h", async () => {
    for (const trigger of ["show", "comeOnline"] as const) {
      const t = setup();
      t[trigger]();
      expect(t.fake.checks).toBe(0); // not enabled yet
      t.flow.setEnabled(true);
      t[trigger]();
      await vi.advanceTimersByTimeAsync(0);
      expect(t.fake.checks).toBe(1);
      // The first check re-armed the timer for 6 h: the 10 s one is gone.
      await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
      t[trigger]();
      expect(t.fake.checks).toBe(1);
      await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - FIRST_CHECK_DELAY_MS - 1);
      t[trigger]();
      expect(t.fake.checks).toBe(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(t.fake.checks).toBe(2);
      t.hide();
      t.flow.dispose();
    }
  });

  it("a failed check is reported with the failure's name and the next comes 6 h later", async () => {
    const { fake, flow, events } = setup();
    fake.failNext(new TypeError("offline"));
    fake.failNext("no name");
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(events).toEqual([
      ["desktop_update_checked", { result: "failed", reason: "TypeError" }],
      ["desktop_update_checked", { result: "failed", reason: "unknown" }],
    ]);
    expect(console.error).toHaveBeenCalledWith("The update check failed:", expect.any(TypeError));
    expect(phase(flow)).toBe("idle");
  });

  it("one check at a time: a trigger during a running check does nothing", async () => {
    const { fake, flow, show } = setup();
    const held = fake.holdNext();
    flow.setEnabled(true);
    show();
    show();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(fake.checks).toBe(1);
    held.resolve();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(fake.checks).toBe(2);
  });
});

describe("an update found", () => {
  it("downloads with the progress shown at most once a second, then waits ready for a restart", async () => {
    const { fake, flow, eventNames } = setup();
    const update = fake.offer("0.0.28");
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(flow.snapshot()).toEqual({
      state: { phase: "downloading", version: "0.0.28", downloaded: 0, total: null },
      visible: true,
    });
    const shown: number[] = [];
    flow.subscribe(() => {
      const state = flow.snapshot().state;
      if (state.phase === "downloading") shown.push(state.downloaded);
    });
    update.progress({ downloaded: 0, total: 5_000 });
    for (let i = 1; i <= 25; i++) {
      await vi.advanceTimersByTimeAsync(100);
      update.progress({ downloaded: i * 200, total: 5_000 });
    }
    // The first report at once, then one a second: at 1.0 s, 2.0 s.
    expect(shown).toEqual([0, 2_000, 4_000]);

    await update.finish();
    expect(flow.snapshot()).toEqual({ state: { phase: "ready", version: "0.0.28", notes: "notes of 0.0.28" }, visible: true });
    expect(eventNames()).toEqual(["desktop_update_available", "desktop_update_downloaded"]);

    await flow.restart();
    expect(update.installs).toBe(1);
    expect(phase(flow)).toBe("installing");
    expect(eventNames().at(-1)).toBe("desktop_update_install_requested");
  });

  it("Later hides the ready banner for an hour; the update stays waiting and no check downloads another", async () => {
    const { fake, flow, events, show } = setup();
    const update = fake.offer("0.0.28");
    fake.offer("0.0.29");
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    await update.finish();
    flow.dismiss();
    expect(events.at(-1)).toEqual(["desktop_update_dismissed", { to_version: "0.0.28" }]);
    expect(flow.snapshot()).toMatchObject({ state: { phase: "ready" }, visible: false });
    await vi.advanceTimersByTimeAsync(LATER_MS - 1);
    expect(flow.snapshot().visible).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(flow.snapshot().visible).toBe(true);

    await vi.advanceTimersByTimeAsync(2 * CHECK_INTERVAL_MS);
    show();
    expect(fake.checks).toBe(1);
    expect(flow.snapshot().state).toMatchObject({ phase: "ready", version: "0.0.28" });
    expect(update.closed).toBe(0);
    // Later outside "ready" does nothing.
    await flow.restart();
    flow.dismiss();
    expect(events.filter(([name]) => name === "desktop_update_dismissed")).toHaveLength(1);
  });

  it("a download failing twice for the same version shows the toast once, and each new version once", async () => {
    const { fake, flow, errors, events } = setup();
    const first = fake.offer("0.0.28");
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    await first.fail();
    expect(phase(flow)).toBe("idle");
    expect(first.closed).toBe(1);
    const again = fake.offer("0.0.28");
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    await again.fail();
    const other = fake.offer("0.0.29");
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    await other.fail();
    expect(errors).toEqual([
      "Couldn't download the update. Tessaron will try again later.",
      "Couldn't download the update. Tessaron will try again later.",
    ]);
    expect(events.filter(([name]) => name === "desktop_update_failed")).toEqual([
      ["desktop_update_failed", { stage: "download", to_version: "0.0.28" }],
      ["desktop_update_failed", { stage: "download", to_version: "0.0.28" }],
      ["desktop_update_failed", { stage: "download", to_version: "0.0.29" }],
    ]);
  });

  it("an update found after the setting went off mid-check is released without a download", async () => {
    const { fake, flow } = setup();
    let answer!: (handle: UpdateHandle) => void;
    const update = fakePort();
    const handle = update.offer("0.0.28");
    let downloads = 0;
    const wrapped = { ...handle.handle, download: () => ((downloads += 1), Promise.resolve()) };
    fake.port.check = () => new Promise<UpdateHandle>((resolve) => (answer = resolve));
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    flow.setEnabled(false);
    answer(wrapped);
    await vi.advanceTimersByTimeAsync(0);
    expect(downloads).toBe(0);
    expect(handle.closed).toBe(1);
    expect(flow.snapshot()).toEqual({ state: { phase: "idle" }, visible: false });
  });

  it("turning the flow off releases the waiting update; a download that ends afterwards is released too", async () => {
    const { fake, flow } = setup();
    const ready = fake.offer("0.0.28");
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    await ready.finish();
    flow.setEnabled(false);
    expect(ready.closed).toBe(1);
    expect(phase(flow)).toBe("idle");

    const late = fake.offer("0.0.29");
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(phase(flow)).toBe("downloading");
    flow.setEnabled(false);
    late.progress({ downloaded: 10, total: 10 });
    await late.finish();
    expect(late.closed).toBe(1);
    expect(phase(flow)).toBe("idle");
    await flow.restart();
    expect(late.installs).toBe(0);
  });

  it("a failed install returns to ready with its toast, and can be tried again", async () => {
    const { fake, flow, errors, events } = setup();
    let attempts = 0;
    const update = fake.offer("0.0.28", async () => {
      attempts += 1;
      if (attempts === 1) throw new Error("disk full");
    });
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    await update.finish();
    await flow.restart();
    expect(flow.snapshot()).toMatchObject({ state: { phase: "ready", version: "0.0.28" }, visible: true });
    expect(errors).toEqual(["Couldn't finish the update. Quit and reopen Tessaron, then try again."]);
    expect(events.at(-1)).toEqual(["desktop_update_failed", { stage: "install", to_version: "0.0.28" }]);
    expect(console.error).toHaveBeenCalledWith("The update could not be installed:", expect.any(Error));
    await flow.restart();
    expect(attempts).toBe(2);
    expect(phase(flow)).toBe("installing");
  });

  it("leaving the frame releases the waiting update and stops the Later timer and the checks", async () => {
    const { fake, flow } = setup();
    const update = fake.offer("0.0.28");
    flow.setEnabled(true);
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    await update.finish();
    flow.dismiss();
    flow.dispose();
    expect(update.closed).toBe(1);
    await vi.advanceTimersByTimeAsync(2 * CHECK_INTERVAL_MS);
    expect(fake.checks).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});
