// Automatic tagging in the real program, the test build pointed at the
// stand-in service (its files' uploads reaching the object-store stand-in):
// signed in with AI consent, a copy of untyped text is
// stored, pushed to the service, and only then classified and enriched by
// its id; with the consent revoked, the next copy is stored and synced but
// sent to neither.
import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../tools/service-standin/index.js";
import { ObjectStore } from "../test/object-store";
import { missingTools, ProgramHarness, waitFor } from "./harness.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);
const releaseBuild = process.env.TESSARON_PROGRAM_TEST_HOOKS === "0";
if (releaseBuild) console.log("The enrichment road is not run: the program is not a test build");

const js = (value: unknown) => JSON.stringify(value);

describe.skipIf(missing !== null || releaseBuild)("automatic tagging in the real program", () => {
  const harness = new ProgramHarness();
  let standin: Standin;
  let storage: ObjectStore;

  beforeAll(async () => {
    standin = await startStandin();
    // A copy's formats are files the push uploads first.
    storage = await ObjectStore.start();
    await harness.startOnHistory({ env: { TESSARON_TEST_SETTINGS: JSON.stringify({ webApp: standin.url }), ...storage.routing } });
  });
  afterAll(async () => {
    await harness.stop();
    await storage?.stop();
    await standin?.close();
  });

  const consent = (method: "POST" | "DELETE") =>
    fetch(`${standin.api}/ai-consent`, {
      method,
      headers: { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" },
      body: method === "POST" ? js({ version: "1" }) : null,
    });
  const posts = () => (standin.log({ kind: "http" }) as HttpLogEntry[]).filter((entry) => entry.method === "POST");
  const copy = (text: string) => {
    const copied = spawnSync("xclip", ["-selection", "clipboard"], { env: harness.env, input: text, timeout: 10_000 });
    expect(copied.status).toBe(0);
  };
  const storedId = (text: string) =>
    waitFor(
      async () => ((await harness.storedItems()) as Array<{ id: string; text: string | null }>).find((item) => item.text === text)?.id ?? null,
      `the copy "${text}"`,
    ) as Promise<string>;
  const pushedIn = (entry: HttpLogEntry, id: string) =>
    entry.path === "/api/sync/push" && ((entry.json as { items?: Array<{ id: string }> })?.items ?? []).some((item) => item.id === id);
  const pushed = (id: string) => posts().some((entry) => pushedIn(entry, id));

  it("a copy is classified and enriched once it reached the service; without consent it is not sent", async () => {
    // Copies come through before signing in, so the warming-up ones are not tagged.
    await harness.untilCopiesAreStored();
    await consent("POST");
    expect(await harness.evaluate(`(tessaronInterface.tokenStore.set(${js(DEFAULT_TOKEN)}), tessaronInterface.account.refresh())`)).toEqual({ ok: null });
    await waitFor(async () => (await harness.evaluate("tessaronInterface.aiConsent.getState().granted")).ok === true, "the consent read");
    standin.clearLog();

    copy("plain words to tag");
    const id = await storedId("plain words to tag");
    const askedAbout = (path: string) => posts().findIndex((entry) => entry.path === path && (entry.json as { itemId?: string })?.itemId === id);
    await waitFor(() => askedAbout("/api/items/enrich") >= 0 && askedAbout("/api/items/classify") >= 0, "the enrichment and classification");
    // The item was pushed before the service was asked about it.
    const pushedAt = posts().findIndex((entry) => pushedIn(entry, id));
    expect(pushedAt).toBeGreaterThanOrEqual(0);
    expect(pushedAt).toBeLessThan(Math.min(askedAbout("/api/items/enrich"), askedAbout("/api/items/classify")));

    await consent("DELETE");
    await harness.evaluate("tessaronInterface.aiConsent.refresh()");
    standin.clearLog();
    copy("more words untagged");
    const second = await storedId("more words untagged");
    await waitFor(() => pushed(second), "the second copy's push");
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    expect(posts().filter((entry) => ["/api/items/enrich", "/api/items/classify"].includes(entry.path))).toEqual([]);
  });
});
