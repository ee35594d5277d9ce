// The update notice against the service stand-in, with the application over
// the fake host: asked only for a signed-in user on a host with updates it
// does not install itself, at once and every five minutes (fake interval
// timer), the answer's update shown optional or required with its markdown
// or the default text, a failed check keeping the last answer, and the
// download link opened through the host. Waits on the service's log poll
// with vitest's own timers, since the interval timers are fake.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_TOKEN, startStandin, type Standin } from "../../../../tools/service-standin/index.js";
import { AccountProvider } from "../../account/account-context";
import { memoryTokenStore } from "../../account/credential-storage";
import { assembleApplication } from "../../app/application";
import type { CapabilityName } from "../../host/capabilities";
import { createFakeHost } from "../../testing/fake-host";
import type { BuildSettings } from "../../shared/build-settings";
import { ApplicationProvider } from "../../app/application-context";
import { UpdateNotice, UPDATE_CHECK_INTERVAL_MS, useUpdateNotice } from "./update-notice";
import { TEST_SETTINGS } from "../../../test/build-settings";

let standin: Standin;
beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(() => {
  standin.reset();
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(() => vi.useRealTimers());

const UPDATES_ON = { appUpdates: true, appAutoUpdate: false };

function setup({ signedIn = true, capabilities = UPDATES_ON }: { signedIn?: boolean; capabilities?: Partial<Record<CapabilityName, boolean>> } = {}) {
  const fake = createFakeHost({ capabilities, webAppBaseUrl: "https://app.tessaron.test" });
  if (capabilities.appAutoUpdate) fake.host.autoUpdate = {};
  const settings: BuildSettings = { ...TEST_SETTINGS, webApp: standin.url, analytics: standin.analyticsHost };
  const tokenStore = memoryTokenStore();
  if (signedIn) tokenStore.set(DEFAULT_TOKEN);
  const application = assembleApplication({ host: fake.host, settings, tokenStore });
  const errors: unknown[][] = [];
  function Page() {
    const update = useUpdateNotice();
    if (update?.required) return <UpdateNotice update={update} log={{ error: (...args: unknown[]) => errors.push(args) }} />;
    return (
      <main>
        <ol aria-label="Item history" />
        {update && <UpdateNotice update={update} log={{ error: (...args: unknown[]) => errors.push(args) }} />}
      </main>
    );
  }
  const view = render(
    <ApplicationProvider application={application}>
      <AccountProvider value={{ account: application.account, aiConsent: application.aiConsent, entry: application.entry }}>
        <Page />
      </AccountProvider>
    </ApplicationProvider>,
  );
  return { fake, application, errors, view };
}

const checks = () => standin.log({ kind: "http", method: "GET", path: "/api/check-updates" }).length;
const answer = (json: unknown) => standin.script({ method: "GET", path: "/api/check-updates", json });
const heading = () => screen.queryByRole("heading", { name: "Update Required" });
const list = () => screen.queryByRole("list", { name: "Item history" });
const settle = () => new Promise((resolve) => setTimeout(resolve, 150));

describe("when the update notice asks the service", () => {
  it.each<[string, Parameters<typeof setup>[0]]>([
    ["signed out", { signedIn: false }],
    ["without the updates capability", { capabilities: { appUpdates: false, appAutoUpdate: false } }],
    ["on a host that installs updates itself", { capabilities: { appUpdates: true, appAutoUpdate: true } }],
  ])("never %s", async (_name, options) => {
    answer({ update: { required: true } });
    setup(options);
    await settle();
    act(() => void vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    await settle();
    expect(checks()).toBe(0);
    expect(heading()).toBeNull();
  });

  it("signed in on a host with updates: at once, then every five minutes until the page goes", async () => {
    const { view } = setup();
    await expect.poll(checks).toBe(1);
    act(() => void vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS - 1));
    await settle();
    expect(checks()).toBe(1);
    act(() => void vi.advanceTimersByTime(1));
    await expect.poll(checks).toBe(2);
    const [request] = standin.log({ kind: "http", path: "/api/check-updates" }) as Array<{ headers: Record<string, unknown> }>;
    expect(request!.headers.authorization).toBe(`Bearer ${DEFAULT_TOKEN}`);
    view.unmount();
    act(() => void vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    await settle();
    expect(checks()).toBe(2);
  });
});

describe("what the notice shows", () => {
  it("no update: nothing below the list", async () => {
    answer({});
    setup();
    await expect.poll(checks).toBe(1);
    await settle();
    expect(heading()).toBeNull();
    expect(list()).not.toBeNull();
  });

  it("an optional update below the list with the default text; a required one later replaces the page", async () => {
    answer({ update: { required: false } });
    setup();
    expect(await screen.findByRole("heading", { name: "Update Required" })).toBeVisible();
    expect(screen.getByText("A new version of the app is available")).toBeVisible();
    expect(list()).not.toBeNull();

    answer({ update: { required: true, message: "Version **2.0** fixes a *security* issue." } });
    act(() => void vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    await waitFor(() => expect(list()).toBeNull());
    expect(heading()).not.toBeNull();
    // The message is markdown, drawn once its renderer has loaded (slowly on a loaded machine).
    expect((await screen.findByText("2.0", {}, { timeout: 10_000 })).tagName).toBe("STRONG");
    expect(screen.queryByText("A new version of the app is available")).toBeNull();
  });

  it("markup in the message stays text", async () => {
    answer({ update: { required: true, message: 'Update now <img src="x" onerror="alert(1)">' } });
    const { view } = setup();
    await waitFor(() => expect(view.container.textContent).toContain('<img src="x" onerror="alert(1)">'));
    expect(view.container.querySelector("img")).toBeNull();
  });

  it("a failed check keeps the notice of the last answer", async () => {
    answer({ update: { required: true } });
    setup();
    await screen.findByRole("heading", { name: "Update Required" });
    standin.script({ method: "GET", path: "/api/check-updates", status: 503, json: { error: "down" } });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    act(() => void vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    await expect.poll(checks).toBe(2);
    await settle();
    expect(heading()).not.toBeNull();
    warn.mockRestore();
  });
});

describe("the download link", () => {
  it("opens the host's download address through the host; a failure is only logged", async () => {
    answer({ update: { required: true } });
    const { fake, errors } = setup();
    const link = await screen.findByRole("link", { name: "Download Latest Version" });
    expect(link).toHaveAttribute("href", "https://app.tessaron.test");
    // The click is handled by the host: the panel does not navigate.
    expect(fireEvent.click(link)).toBe(false);
    expect(fake.callsTo("urls.openUrl")).toEqual([["https://app.tessaron.test"]]);
    const failure = new Error("no browser");
    fake.fail("urls.openUrl", failure);
    fireEvent.click(link);
    await expect.poll(() => errors).toEqual([["Failed to open the download page:", failure]]);
  });

  it("a link in the message opens in the browser too", async () => {
    answer({ update: { required: false, message: "See [the notes](https://example.com/notes)." } });
    const { fake } = setup();
    const link = await screen.findByRole("link", { name: "the notes" }, { timeout: 10_000 });
    expect(fireEvent.click(link)).toBe(false);
    expect(fake.callsTo("urls.openUrl")).toEqual([["https://example.com/notes"]]);
  });
});
