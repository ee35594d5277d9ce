// Sync in the real program, the test build pointed at the stand-in service:
// a history bound to another account opens the mismatch dialog when the
// user signs in and nothing is sent; "Replace items" keeps the unsent items
// as recovery rows (the native roads read them) with copies of their files,
// empties the history and its asset folders, brings in this account's items
// and the settings page shows "Synced …";
// a session the service then refuses shows the signed-out text.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { nanoid } from "nanoid";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEFAULT_TOKEN, DEFAULT_USER, startStandin, type HttpLogEntry, type Standin } from "../../tools/service-standin/index.js";
import { missingTools, ProgramHarness, waitFor } from "./harness.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);
const releaseBuild = process.env.TESSARON_PROGRAM_TEST_HOOKS === "0";
if (releaseBuild) console.log("The sync road is not run: the program is not a test build");

const js = (value: unknown) => JSON.stringify(value);
const SETTINGS_SHOWN = "location.pathname === '/settings' && document.querySelector('.settings-page h1') !== null";
const DIALOG_OPEN = "document.getElementById('sync-mismatch-dialog') !== null && document.getElementById('sync-mismatch-dialog').open === true";

describe.skipIf(missing !== null || releaseBuild)("sync in the real program", () => {
  const harness = new ProgramHarness();
  let standin: Standin;

  beforeAll(async () => {
    standin = await startStandin();
    await harness.startOnHistory({ env: { TESSARON_TEST_SETTINGS: JSON.stringify({ webApp: standin.url }) } });
  });
  afterAll(async () => {
    await harness.stop();
    await standin?.close();
  });

  const syncText = () =>
    harness.execute(
      "var row = Array.from(document.querySelectorAll('.settings-row')).find(function (r) { return r.textContent.indexOf('Sync') === 0; });" +
        " var s = row && row.querySelector('[role=status]'); return s ? s.textContent : null;",
    ) as Promise<string | null>;
  const store = (call: string) => harness.evaluate(`tessaronInterface.items.client.${call}`);

  it("a history of another account waits for the user; Replace items keeps the unsent items and brings this account's", async () => {
    const local = [nanoid(), nanoid()];
    for (const id of local) expect(await store(`createItem({ id: ${js(id)}, source: "manual", text: "kept here" })`)).toMatchObject({ ok: {} });
    // One more with a file of its own on this device.
    const withFile = nanoid();
    expect(
      await store(
        `createItem({ id: ${js(withFile)}, source: "manual", files: [{ name: "note.txt", mimeType: "text/plain", byteLength: 3, assetId: "file1" }] })`,
      ),
    ).toMatchObject({ ok: {} });
    expect(await harness.evaluate(`tessaronInterface.host.localAssets.put(${js(withFile)}, "file1", new Blob(["abc"]))`)).toEqual({ ok: null });
    const copies = join(harness.dataDir, "clipboard/copies");
    expect(readdirSync(copies)).toEqual([withFile]);
    expect(await store(`syncStore.setSyncState("boundUserId", "previous-account")`)).toEqual({ ok: null });
    const serverItem = nanoid();
    const now = Date.now();
    await fetch(`${standin.api}/sync/push`, {
      method: "POST",
      headers: { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" },
      body: js({ items: [{ id: serverItem, rev: `${now}-000000-${nanoid()}`, source: "manual", text: "from the service", createdAt: now, updatedAt: now, tags: [] }], collections: [] }),
    });
    standin.clearLog();

    // Signing in makes the account's engine, which finds the history bound elsewhere.
    expect(await harness.evaluate(`(tessaronInterface.tokenStore.set(${js(DEFAULT_TOKEN)}), tessaronInterface.account.refresh())`)).toEqual({ ok: null });
    await harness.waitInPage(DIALOG_OPEN, "the mismatch dialog");
    expect(await harness.execute("return document.getElementById('sync-mismatch-dialog').textContent;")).toContain(
      "These items on this device belong to another account.",
    );
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    expect(standin.log({ kind: "http" }).filter((e) => (e as HttpLogEntry).path.startsWith("/api/sync/"))).toEqual([]);

    await harness.clickButton("Replace items");
    await waitFor(async () => (await harness.execute(`return ${DIALOG_OPEN};`)) === false, "the dialog to close");
    await waitFor(() => standin.log({ kind: "http", path: "/api/sync/pull" }).length > 0, "the first pull");
    const shownIds = async () => ((await store(`getItemsPage({}, {})`)).ok as { items: Array<{ id: string }> }).items.map((i) => i.id);
    await waitFor(async () => js(await shownIds()) === js([serverItem]), "this account's items in place of the others");
    expect(await store(`syncStore.getSyncState("boundUserId")`)).toEqual({ ok: DEFAULT_USER.id });
    // The emptied history's folder is gone; the unsent item's file is kept under its recovery copy.
    const kept = readdirSync(copies);
    expect(kept).toHaveLength(1);
    expect(kept[0]).not.toBe(withFile);
    expect(readFileSync(join(copies, kept[0]!, "file1"), "utf8")).toBe("abc");

    await harness.clickButton("App menu");
    await harness.clickButton("App settings");
    await harness.waitInPage(SETTINGS_SHOWN, "the settings page");
    const synced = await waitFor(async () => {
      const text = await syncText();
      return text?.startsWith("Synced ") ? text : null;
    }, "the synced text");
    expect(synced).toMatch(/^Synced [A-Z][a-z]{2} \d{1,2}, \d{4}, \d{1,2}:\d{2}\s?[AP]M$/);
  });

  it("a session the service refuses stops syncing and says so", async () => {
    standin.script({ method: "GET", path: "/api/sync/pull", status: 403, json: { error: "Session revoked" } });
    expect(await store(`createItem({ id: ${js(nanoid())}, source: "manual", text: "a change" })`)).toMatchObject({ ok: {} });
    await waitFor(async () => (await syncText()) === "Sign in again to keep syncing this device.", "the signed-out text");
  });
});
