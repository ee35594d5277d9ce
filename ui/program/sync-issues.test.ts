// Refused work in the real program, the test build pointed at the stand-in
// service and its uploads routed to the object-store stand-in: an image
// item's file reaches storage byte for byte before its push; the service
// refuses the item as too large, the history shows "Sync issues (1)" with
// its text and reason, Export saves the record's file as a download, and
// the record goes once an edit of the item is accepted. Discarding a second
// refusal removes its record and the kept copy of its file.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { nanoid } from "nanoid";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type Standin } from "../../tools/service-standin/index.js";
import { ObjectStore } from "../test/object-store";
import { missingTools, ProgramHarness, waitFor } from "./harness.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);
const releaseBuild = process.env.TESSARON_PROGRAM_TEST_HOOKS === "0";
if (releaseBuild) console.log("The sync-issues road is not run: the program is not a test build");

const js = (value: unknown) => JSON.stringify(value);
/** A PNG of 1 by 1 pixel. */
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64");

describe.skipIf(missing !== null || releaseBuild)("sync issues in the real program", () => {
  const harness = new ProgramHarness();
  let standin: Standin;
  let storage: ObjectStore;

  beforeAll(async () => {
    standin = await startStandin();
    storage = await ObjectStore.start();
    await harness.startOnHistory({ env: { TESSARON_TEST_SETTINGS: js({ webApp: standin.url }), ...storage.routing } });
  });
  afterAll(async () => {
    await harness.stop();
    await storage?.stop();
    await standin?.close();
  });

  const client = (call: string) => harness.evaluate(`tessaronInterface.items.client.${call}`);
  const panel = () =>
    harness.execute(
      "var s = document.querySelector('section.sync-issues'); if (!s) return null;" +
        " return { title: s.querySelector('h2') && s.querySelector('h2').textContent, records: Array.from(s.querySelectorAll('li')).map(function (li) { return Array.from(li.querySelectorAll('p')).map(function (p) { return p.textContent; }); }) };",
    ) as Promise<{ title: string | null; records: string[][] } | null>;

  async function imageItem(text: string): Promise<string> {
    const id = nanoid();
    expect(
      await harness.evaluate(`tessaronInterface.host.localAssets.put(${js(id)}, "shot", new Blob([Uint8Array.from(${js([...PNG])})], { type: "image/png" }))`),
    ).toEqual({ ok: null });
    expect(await client(`createItem({ id: ${js(id)}, source: "manual", text: ${js(text)}, image: "asset:shot" })`)).toMatchObject({ ok: {} });
    return id;
  }

  it("uploads the file before the push, shows the refusal, exports it, and lets it go once an edit is accepted", async () => {
    const id = await imageItem("too big for the cloud");
    standin.sync({ reject: { [id]: "too_large" } });
    expect(await harness.evaluate(`(tessaronInterface.tokenStore.set(${js(DEFAULT_TOKEN)}), tessaronInterface.account.refresh())`)).toEqual({ ok: null });

    const shown = await waitFor(async () => {
      const seen = await panel();
      return seen?.title === "Sync issues (1)" ? seen : null;
    }, "the sync issues");
    expect(shown!.records).toEqual([
      ["too big for the cloud", "Content exceeded the sync limit · No authorized server version of this item is available."],
    ]);
    const { requests } = await storage.requests();
    expect(requests.map((r) => [r.method, r.target])).toEqual([["PUT", `/items/${id}/shot`]]);
    expect(Buffer.from(requests[0]!.body!, "base64")).toEqual(PNG);

    await harness.clickButton(`Export rejected item ${id}`);
    // The web view's download lands in the user's download folder, the home folder without one.
    const file = join(harness.home, `tessaron-rejected-${id}.json`);
    await waitFor(async () => existsSync(file) && readFileSync(file, "utf8").endsWith("}"), "the exported file");
    expect(JSON.parse(readFileSync(file, "utf8"))).toMatchObject({
      version: 1,
      item: { id, text: "too big for the cloud" },
      reason: "too_large",
      assets: [{ id: "shot", contentType: "image/png", base64: PNG.toString("base64") }],
      missingAssetIds: [],
    });
    // A second export keeps the first file and takes the next free name.
    await harness.clickButton(`Export rejected item ${id}`);
    const second = join(harness.home, `tessaron-rejected-${id} (2).json`);
    await waitFor(async () => existsSync(second) && readFileSync(second, "utf8") === readFileSync(file, "utf8"), "the second export");

    standin.sync({ reject: { [id]: "" } });
    expect(await client(`updateItem(${js(id)}, "small enough now")`)).toEqual({ ok: null });
    await waitFor(async () => (await panel()) === null, "the sync issues to go");
    expect(standin.syncRecords().items.map((item) => [item.id, item.text])).toEqual([[id, "small enough now"]]);
  });

  it("discards a refused item's record and the kept copy of its file", async () => {
    const id = await imageItem("refused again");
    standin.sync({ reject: { [id]: "invalid" } });
    await waitFor(async () => (await panel())?.title === "Sync issues (1)", "the second refusal");
    const copies = join(harness.dataDir, "clipboard/copies");
    const rows = (await client("syncStore.listRejected()")).ok as Array<{ assetItemId: string }>;
    const copy = rows[0]!.assetItemId;
    expect(readFileSync(join(copies, copy, "shot"))).toEqual(PNG);

    await harness.clickButton(`Discard rejected item ${id}`);
    await waitFor(async () => (await panel()) === null, "the record to go");
    expect(await client("syncStore.listRejected()")).toEqual({ ok: [] });
    expect(existsSync(join(copies, copy))).toBe(false);
    // The item and its file stay on this device.
    expect(readdirSync(join(copies, id))).toEqual(["shot"]);
  });
});
