// The capture road over the fake host's asset store with a scripted create:
// which files are adopted where, the release of the capture folder, the
// pending row, the item sent, the failures and their toast, captures in
// flight together, and automatic tagging's guards.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAssetLayer } from "../../host/asset-layer";
import { createDesktopHost } from "../../host/desktop";
import { createFakeHost, type FakeHost } from "../../testing/fake-host";
import { recordingBridge } from "../../../test/recording-bridge";
import { createSettingsStore } from "../../settings";
import { capturedClipboard, htmlRichContent } from "../../testing/captures";
import { captureSettingsOf, createCaptureRoad, type AutoTagging, type CaptureSettings, type NewItem, type SyncState } from "./road";

const ON: CaptureSettings = { clipboardIntegration: true, sourceAttribution: true, sourceWebsite: true, autoTagging: false };

const capture = capturedClipboard;
const html = htmlRichContent();

interface Harness {
  fake: FakeHost;
  created: NewItem[];
  events: string[];
  settings: CaptureSettings;
  errors: unknown[][];
  road: ReturnType<typeof createCaptureRoad>;
  toasts: string[];
}

function harness({
  create,
  tagging,
  settings = { ...ON },
}: { create?: (item: NewItem) => Promise<unknown>; tagging?: AutoTagging; settings?: CaptureSettings } = {}): Harness {
  const fake = createFakeHost();
  const assets = createAssetLayer({ localAssets: fake.host.localAssets! });
  const created: NewItem[] = [];
  const events: string[] = [];
  const errors: unknown[][] = [];
  const toasts: string[] = [];
  let next = 0;
  const h: Harness = { fake, created, events, settings, errors, toasts, road: null as never };
  h.road = createCaptureRoad({
    assets,
    items: {
      addPendingItem: (row) => events.push(`pending+ ${row.id}`),
      removePendingItem: (id) => events.push(`pending- ${id}`),
      async createItem(item) {
        events.push(`create ${item.id}`);
        created.push(item);
        return create ? create(item) : item;
      },
      async refetchItems() {
        events.push("refetch");
      },
    },
    settings: () => h.settings,
    toasts: {
      success: (t) => toasts.push(`success: ${t}`),
      warning: (t) => toasts.push(`warning: ${t}`),
      error: (t, reason) => toasts.push(reason ? `error: ${t} — ${reason}` : `error: ${t}`),
    },
    newId: () => `id${++next}`,
    now: () => new Date("2026-01-02T03:04:05.678Z"),
    log: { error: (...args: unknown[]) => errors.push(args), warn: (...args: unknown[]) => errors.push(args) },
    ...(tagging ? { tagging } : {}),
  });
  return h;
}

describe("storing a capture", () => {
  it("a text capture is stored with no file work, its pending row shown until the store answers", async () => {
    const h = harness();
    expect(await h.road.captureClipboardItem("item1", capture({ text: "hello" }))).toBe(true);
    expect(h.created).toEqual([{ id: "item1", source: "clipboard", text: "hello", contentType: null, subType: null }]);
    expect(h.events).toEqual(["pending+ item1", "create item1", "refetch", "pending- item1"]);
    expect(h.fake.calls.filter((call) => call.path.startsWith("localAssets."))).toEqual([]);
  });

  it("an HTML copy moves every file into the item's folder, then releases the capture folder", async () => {
    const h = harness();
    const stored = await h.road.captureClipboardItem(
      "item1",
      capture({ text: "hello", richContent: html, captureId: "cap1", localAssets: { h1: "h1", t1: "t1" } }),
    );
    expect(stored).toBe(true);
    expect(h.fake.calls.map((call) => [call.path, ...call.args])).toEqual([
      ["localAssets.adopt", "item1", "h1", { captureId: "cap1", fileName: "h1" }],
      ["localAssets.adopt", "item1", "t1", { captureId: "cap1", fileName: "t1" }],
      ["localAssets.releaseCapture", "cap1"],
    ]);
    expect([...h.fake.assets.keys()]).toEqual(["item1/h1", "item1/t1"]);
    expect(h.created[0]).toEqual({
      id: "item1",
      source: "clipboard",
      text: "hello",
      richContent: html,
      contentType: "rich_content",
      subType: "html",
    });
  });

  it("the pending row carries the item as a list item of this device", async () => {
    const h = harness();
    const rows: unknown[] = [];
    const road = createCaptureRoad({
      assets: createAssetLayer({ localAssets: h.fake.host.localAssets! }),
      items: { addPendingItem: (row) => rows.push(row), removePendingItem: () => undefined, createItem: async () => null, refetchItems: async () => null },
      settings: () => ON,
      toasts: { success() {}, warning() {}, error() {} },
      newId: () => "x",
      now: () => new Date("2026-01-02T03:04:05.678Z"),
    });
    await road.captureClipboardItem("item1", capture({ text: "https://example.com" }));
    expect(rows).toEqual([
      {
        id: "item1",
        userId: "local-device",
        text: "https://example.com",
        image: null,
        richContent: null,
        files: null,
        createdAt: "2026-01-02T03:04:05.678Z",
        updatedAt: "2026-01-02T03:04:05.678Z",
        contentType: "link",
        subType: null,
        sourceApp: null,
        itemSource: null,
        derivationKind: null,
        sourceItemId: null,
        sourceLanguage: null,
        targetLanguage: null,
        collectionId: null,
        contributorEmail: null,
        tags: [],
      },
    ]);
  });

  it.each([
    ["a file capture is a files item, whatever else it holds", capture({ text: "a.txt", richContent: html, captureId: "c", localAssets: {}, files: [{ name: "a.txt", mimeType: null, byteLength: 1, assetId: "f1" }] }), "files", null],
    ["an empty file list is no files", capture({ text: "```ts\nlet a = 1;\n```", files: [] }), "code", "ts"],
    ["an image from a staged file", capture({ image: "/data/clipboard/staging/shot1.png" }), "image", null],
  ])("%s", async (_name, input, contentType, subType) => {
    const h = harness();
    await h.road.captureClipboardItem("item1", input);
    expect(h.created[0]).toMatchObject({ contentType, subType });
    expect("files" in h.created[0]!).toBe(contentType === "files");
  });

  it.each([
    ["an asset id names a file of the capture folder", capture({ image: "img1", captureId: "cap1", localAssets: {} }), { captureId: "cap1", fileName: "img1" }],
    ["a path names a staged image by its last component", capture({ image: "C:\\data\\clipboard\\staging\\shot1.png" }), { captureId: null, fileName: "shot1.png" }],
  ])("images: %s, adopted under a new asset id", async (_name, input, source) => {
    const h = harness();
    await h.road.captureClipboardItem("item1", input);
    expect(h.fake.callsTo("localAssets.adopt")[0]).toEqual(["item1", "id1", source]);
    expect(h.created[0]!.image).toBe("asset:id1");
  });

  it("a web image and the image of a rich snapshot are sent as they are", async () => {
    const h = harness();
    await h.road.captureClipboardItem("item1", capture({ image: "https://cdn.example.com/a.png" }));
    await h.road.captureClipboardItem("item2", capture({ image: "img1", richContent: html, captureId: "c", localAssets: { h1: "h1", t1: "t1" } }));
    expect(h.created.map((item) => item.image)).toEqual(["https://cdn.example.com/a.png", "img1"]);
    expect(h.fake.callsTo("localAssets.adopt").map((args) => args[1])).toEqual(["h1", "t1"]);
  });

  it.each([
    ["assets without a capture id", capture({ text: "hello", richContent: html, localAssets: { h1: "h1" } }), "Clipboard assets are unavailable locally"],
    ["assets without a local-asset map", capture({ richContent: html, captureId: "cap1" }), "Clipboard assets are unavailable locally"],
    ["files without a capture id", capture({ files: [{ name: "a", mimeType: null, byteLength: 1, assetId: "f1" }], localAssets: { f1: "f1" } }), "Clipboard assets are unavailable locally"],
    ["a dropped image without a capture id", capture({ image: "img1" }), "Dropped image capture is unavailable locally"],
  ])("%s fails before any file work, with the toast", async (_name, input, message) => {
    const h = harness();
    expect(await h.road.captureClipboardItem("item1", input)).toBe(false);
    expect(h.errors).toEqual([["Failed to save copy:", new Error(message)]]);
    expect(h.toasts).toEqual(["error: Couldn't save this item"]);
    expect(h.events).toEqual([]);
    expect(h.fake.calls).toEqual([]);
  });

  it("a refused create removes the pending row and the item's folder with its adopted files", async () => {
    const refusal = { status: 400, message: "Invalid item source" };
    const h = harness({ create: () => Promise.reject(refusal) });
    const stored = await h.road.captureClipboardItem(
      "item1",
      capture({ text: "hello", richContent: html, captureId: "cap1", localAssets: { h1: "h1", t1: "t1" } }),
    );
    expect(stored).toBe(false);
    expect(h.events).toEqual(["pending+ item1", "create item1", "pending- item1"]);
    expect(h.fake.callsTo("localAssets.deleteItem")).toEqual([["item1"]]);
    expect(h.fake.assets.size).toBe(0);
    expect(h.toasts).toEqual(["error: Couldn't save this item"]);
    expect(h.errors[0]).toEqual(["Failed to save copy:", refusal]);
  });

  it("a refused create of a text capture touches no folder", async () => {
    const h = harness({ create: () => Promise.reject(new Error("busy")) });
    expect(await h.road.captureClipboardItem("item1", capture({ text: "hello" }))).toBe(false);
    expect(h.fake.calls).toEqual([]);
  });

  it("a failed adoption fails the capture and leaves the capture folder", async () => {
    const h = harness();
    h.fake.fail("localAssets.adopt", new Error("disk full"));
    expect(await h.road.captureClipboardItem("item1", capture({ richContent: html, captureId: "cap1", localAssets: { h1: "h1" } }))).toBe(false);
    expect(h.fake.callsTo("localAssets.releaseCapture")).toEqual([]);
    expect(h.created).toEqual([]);
    expect(h.toasts).toEqual(["error: Couldn't save this item"]);
  });

  it("a capture folder that cannot be released is logged and the item stored anyway", async () => {
    const h = harness();
    h.fake.fail("localAssets.releaseCapture", new Error("busy"));
    expect(await h.road.captureClipboardItem("item1", capture({ text: "x", captureId: "cap1", localAssets: {} }))).toBe(true);
    expect(h.errors).toEqual([["Copy saved, but the capture could not be released:", new Error("busy")]]);
    expect(h.created).toHaveLength(1);
  });

  it("a failed refresh after the store answered is only logged", async () => {
    const h = harness();
    const road = createCaptureRoad({
      assets: createAssetLayer({ localAssets: h.fake.host.localAssets! }),
      items: { addPendingItem() {}, removePendingItem() {}, createItem: async () => null, refetchItems: () => Promise.reject(new Error("gone")) },
      settings: () => ON,
      toasts: { success() {}, warning() {}, error: (t) => h.toasts.push(t) },
      newId: () => "x",
      log: { error: (...args: unknown[]) => h.errors.push(args), warn() {} },
    });
    expect(await road.captureClipboardItem("item1", capture({ text: "x" }))).toBe(true);
    expect(h.errors).toEqual([["Failed to refresh copies:", new Error("gone")]]);
    expect(h.toasts).toEqual([]);
  });

  it("an invalid source application is dropped; a valid one gives the item source with the website", async () => {
    const h = harness();
    const sourceWebsite = { origin: "https://example.com", icon: null };
    await h.road.captureClipboardItem("a", capture({ text: "x", sourceApp: { id: "", name: "Editor", iconPng: null }, sourceWebsite }));
    await h.road.captureClipboardItem("b", capture({ text: "x", sourceApp: { id: " ed ", name: "Editor", iconPng: null }, sourceWebsite }));
    expect(h.created[0]).not.toHaveProperty("sourceApp");
    expect(h.created[0]!.itemSource!.path).toEqual([{ kind: "website", id: "https://example.com", name: "example.com" }]);
    expect(h.created[1]!.sourceApp).toEqual({ id: "ed", name: "Editor", iconPng: null });
    expect(h.created[1]!.itemSource!.path.map((node) => node.kind)).toEqual(["app", "website"]);
  });
});

describe("a full disk", () => {
  const full = "The disk is full: /home/u/.local/share/app.tessaron.desktop";

  it.each([
    ["the store", { create: () => Promise.reject({ status: null, message: `io error: ${full}` }) }, null],
    ["moving a file", {}, new Error(`failed to rename /x/clipboard/cap1/h1: ${full}`)],
  ])("a copy refused by %s says why, and the next copy is stored once there is room", async (_name, options, adoptFailure) => {
    let room = false;
    const refused = (options as { create?: () => Promise<unknown> }).create;
    const h = harness({ create: (item) => (room || !refused ? Promise.resolve(item) : refused()) });
    if (adoptFailure) h.fake.fail("localAssets.adopt", adoptFailure);
    const copy = () => capture({ text: "hello", richContent: html, captureId: "cap1", localAssets: { h1: "h1" } });
    expect(await h.road.captureClipboardItem("item1", copy())).toBe(false);
    expect(h.toasts).toEqual([`error: Couldn't save this item — ${full}`]);

    // The next copy, with room again (one without files where moving files failed).
    room = true;
    expect(await h.road.captureClipboardItem("item2", adoptFailure ? capture({ text: "again" }) : copy())).toBe(true);
    expect(h.created.at(-1)?.id).toBe("item2");
  });

  it("a copy the host lost to a full disk is said, with the folder", () => {
    const h = harness();
    const stop = h.road.subscribe(h.fake.host.clipboard!.captures);
    h.fake.emitCaptureFailure({ message: full });
    stop();
    h.fake.emitCaptureFailure({ message: full });
    expect(h.toasts).toEqual([`error: Couldn't save this item — ${full}`]);
  });

  it.each([
    [`storage error: ${full}`, full],
    [new Error(`failed to copy /a/b: ${full}`), full],
    [{ message: "Invalid item source", status: 400 }, null],
    ["No space left on device", null],
    [null, null],
  ])("the reason of %o is %o", async (failure, reason) => {
    const { diskFullReason } = await import("./messages");
    expect(diskFullReason(failure)).toBe(reason);
  });
});

describe("adoption through the desktop host's file-system plug-in", () => {
  it("each file is renamed into copies/<itemId>/, copied and removed where a rename is refused, then the capture folder goes", async () => {
    const recorder = recordingBridge();
    const host = createDesktopHost({ channel: recorder.channel, webAppBaseUrl: "https://app.example" });
    recorder.answer("plugin:fs|rename", (args: { oldPath: string }) => {
      if (args.oldPath.endsWith("/t1")) throw "cross-device link";
      return null;
    });
    const created: NewItem[] = [];
    const road = createCaptureRoad({
      assets: createAssetLayer({ localAssets: host.localAssets! }),
      items: { addPendingItem() {}, removePendingItem() {}, createItem: async (item) => created.push(item), refetchItems: async () => null },
      settings: () => ON,
      toasts: { success() {}, warning() {}, error() {} },
      newId: () => "unused",
    });
    const stored = await road.captureClipboardItem(
      "item1",
      capture({ text: "hello", richContent: html, captureId: "cap1", localAssets: { h1: "h1", t1: "t1" } }),
    );
    expect(stored).toBe(true);
    const appData = { baseDir: "AppData" };
    expect(recorder.commands()).toEqual([
      ["plugin:fs|mkdir", { path: "clipboard/copies/item1", options: { ...appData, recursive: true } }],
      ["plugin:fs|rename", { oldPath: "clipboard/cap1/h1", newPath: "clipboard/copies/item1/h1", options: { oldPathBaseDir: "AppData", newPathBaseDir: "AppData" } }],
      ["plugin:fs|mkdir", { path: "clipboard/copies/item1", options: { ...appData, recursive: true } }],
      ["plugin:fs|rename", { oldPath: "clipboard/cap1/t1", newPath: "clipboard/copies/item1/t1", options: { oldPathBaseDir: "AppData", newPathBaseDir: "AppData" } }],
      ["plugin:fs|copy_file", { fromPath: "clipboard/cap1/t1", toPath: "clipboard/copies/item1/t1", options: { fromPathBaseDir: "AppData", toPathBaseDir: "AppData" } }],
      ["plugin:fs|remove", { path: "clipboard/cap1/t1", options: { ...appData, recursive: false } }],
      ["plugin:fs|remove", { path: "clipboard/cap1", options: { ...appData, recursive: true } }],
    ]);
    expect(created).toHaveLength(1);
  });
});

describe("receiving captures", () => {
  const app = { id: "org.example.Editor", name: "Editor", iconPng: null };
  const site = { origin: "https://example.com", icon: null };

  it.each([
    ["every setting on", ON, true, true],
    ["attribution off", { ...ON, sourceAttribution: false }, false, true],
    ["the website off", { ...ON, sourceWebsite: false }, true, false],
  ])("the source follows the settings: %s", async (_name, settings, withApp, withSite) => {
    const h = harness({ settings });
    await h.road.receive(capture({ text: "x", sourceApp: app, sourceWebsite: site }));
    const kinds = (h.created[0]!.itemSource?.path ?? []).map((node) => node.kind);
    expect("sourceApp" in h.created[0]!).toBe(withApp);
    expect(kinds).toEqual([...(withApp ? ["app"] : []), ...(withSite ? ["website"] : [])]);
  });

  it("the settings are read from the settings store at each capture", async () => {
    const store = createSettingsStore({ storage: null, window: null });
    const read = captureSettingsOf(store);
    expect(read()).toEqual({ clipboardIntegration: true, sourceAttribution: false, sourceWebsite: false, autoTagging: true });
    store.set("clipboardIntegration", false);
    store.set("sourceAttribution", true);
    expect(read()).toMatchObject({ clipboardIntegration: false, sourceAttribution: true });
  });

  it("a copy while integration is off is ignored; a drop is stored without a source", async () => {
    const h = harness({ settings: { ...ON, clipboardIntegration: false } });
    await h.road.receive(capture({ text: "copied", sourceApp: app }));
    await h.road.receive(capture({ text: "dropped", sourceApp: app }), "drop");
    expect(h.created).toEqual([{ id: "id1", source: "clipboard", text: "dropped", contentType: null, subType: null }]);
  });

  it("a capture with nothing in it is ignored", async () => {
    const h = harness();
    await h.road.receive(capture({ text: "", files: [], sourceApp: app }));
    expect(h.events).toEqual([]);
  });

  it("each capture from the host gets its own item and folder, even while another is in flight", async () => {
    const releases: Array<() => void> = [];
    const h = harness({ create: () => new Promise<void>((resolve) => releases.push(resolve)) });
    const stop = h.road.subscribe(h.fake.host.clipboard!.captures);
    h.fake.emitCapture(capture({ text: "one", richContent: html, captureId: "capA", localAssets: { h1: "h1", t1: "t1" } }));
    h.fake.emitCapture(capture({ text: "two", richContent: html, captureId: "capB", localAssets: { h1: "h1", t1: "t1" } }));
    await vi.waitFor(() => expect(releases).toHaveLength(2));
    expect([...h.fake.assets.keys()].sort()).toEqual(["id1/h1", "id1/t1", "id2/h1", "id2/t1"]);
    expect(h.fake.callsTo("localAssets.releaseCapture")).toEqual([["capA"], ["capB"]]);
    releases.forEach((release) => release());
    await vi.waitFor(() => expect(h.events.filter((e) => e.startsWith("pending-"))).toHaveLength(2));
    stop();
    h.fake.emitCapture(capture({ text: "three" }));
    await Promise.resolve();
    expect(h.created.map((item) => item.text)).toEqual(["one", "two"]);
  });
});

describe("automatic tagging", () => {
  function tagging(script: { states?: SyncState[]; available?: () => boolean; classifyFails?: boolean; refused?: string[] } = {}) {
    const calls: string[] = [];
    let engine = "engine-a";
    const states = [...(script.states ?? [{ status: "idle", lastSyncAt: 1, lastError: null }])];
    let state = states[0]!;
    const t: AutoTagging = {
      available: script.available ?? (() => true),
      async syncNow() {
        calls.push("sync");
        state = states.shift() ?? state;
      },
      state: () => state,
      engine: () => engine,
      syncedSince: async (_since, id) => state.status === "idle" && state.lastSyncAt !== null && !script.refused?.includes(id),
      async classify(id) {
        calls.push(`classify ${id}`);
        if (script.classifyFails) throw new Error("no service");
      },
      async enrich(id) {
        calls.push(`enrich ${id}`);
      },
      setEnriching: (id, on) => calls.push(`enriching ${id} ${on}`),
    };
    return { t, calls, swapEngine: () => (engine = "engine-b") };
  }
  const tagged = { ...ON, autoTagging: true };

  it("an untyped copy is classified and enriched between two syncs", async () => {
    const { t, calls } = tagging();
    const h = harness({ tagging: t, settings: tagged });
    await h.road.receive(capture({ text: "plain words" }));
    expect(calls).toEqual(["enriching id1 true", "sync", "classify id1", "enrich id1", "sync", "enriching id1 false"]);
  });

  it("a typed copy is only enriched; failures of either are logged", async () => {
    const { t, calls } = tagging({ classifyFails: true });
    const h = harness({ tagging: t, settings: tagged });
    await h.road.receive(capture({ text: "https://example.com" }));
    await h.road.receive(capture({ text: "plain" }));
    expect(calls.filter((c) => c.startsWith("classify"))).toEqual(["classify id2"]);
    expect(h.errors).toEqual([["Failed to classify copy:", new Error("no service")]]);
  });

  it.each([
    ["an engine that is not idle", { status: "offline", lastSyncAt: 1, lastError: null }, "the sync engine is offline"],
    ["an engine that never synced", { status: "idle", lastSyncAt: null, lastError: null }, "the sync engine is idle"],
    ["an engine with its last error", { status: "error", lastSyncAt: 1, lastError: "HTTP 500" }, "HTTP 500"],
  ])("%s stops the tagging before it starts", async (_name, state, reason) => {
    const { t, calls } = tagging({ states: [state] });
    const h = harness({ tagging: t, settings: tagged });
    await h.road.receive(capture({ text: "plain" }));
    expect(calls).toEqual(["enriching id1 true", "sync", "enriching id1 false"]);
    expect(h.errors).toEqual([["Failed to sync copy before automatic tagging:", reason]]);
    expect(h.events.at(-1)).toBe("refetch");
  });

  it("a setting switched off during the first sync stops the tagging", async () => {
    const { t, calls } = tagging();
    const h = harness({ tagging: t, settings: tagged });
    t.syncNow = async () => {
      calls.push("sync");
      h.settings = { ...tagged, autoTagging: false };
    };
    await h.road.receive(capture({ text: "plain" }));
    expect(calls).toEqual(["enriching id1 true", "sync", "enriching id1 false"]);
  });

  it("a copy the service refused is not tagged", async () => {
    const { t, calls } = tagging({ refused: ["id1"] });
    const h = harness({ tagging: t, settings: tagged });
    await h.road.receive(capture({ text: "plain" }));
    expect(calls).toEqual(["enriching id1 true", "sync", "enriching id1 false"]);
    expect(h.errors).toEqual([["Failed to sync copy before automatic tagging:", "the sync engine is idle"]]);
  });

  it("an engine changed during the first sync stops the tagging", async () => {
    const { t, calls, swapEngine } = tagging();
    const h = harness({ tagging: t, settings: tagged });
    t.syncNow = async () => {
      calls.push("sync");
      swapEngine();
    };
    await h.road.receive(capture({ text: "plain" }));
    expect(calls).toEqual(["enriching id1 true", "sync", "enriching id1 false"]);
  });

  it("results that do not sync are logged", async () => {
    const { t } = tagging({ states: [{ status: "idle", lastSyncAt: 1, lastError: null }, { status: "offline", lastSyncAt: 1, lastError: null }] });
    const h = harness({ tagging: t, settings: tagged });
    await h.road.receive(capture({ text: "plain" }));
    expect(h.errors).toEqual([["Unable to sync automatic tagging results"]]);
  });

  it.each([
    ["the setting is off", { ...ON, autoTagging: false }, () => true],
    ["enrichment or the engine is unavailable", tagged, () => false],
  ])("no tagging when %s", async (_name, settings, available) => {
    const { t, calls } = tagging({ available });
    const h = harness({ tagging: t, settings });
    await h.road.receive(capture({ text: "plain" }));
    expect(calls).toEqual([]);
    expect(h.created).toHaveLength(1);
  });

  it("a failing sync is logged as a failure of the whole and clears the mark", async () => {
    const { t, calls } = tagging();
    t.syncNow = () => Promise.reject(new Error("locked"));
    const h = harness({ tagging: t, settings: tagged });
    await h.road.receive(capture({ text: "plain" }));
    expect(h.errors).toEqual([["Failed to persist clipboard copy:", new Error("locked")]]);
    expect(calls).toEqual(["enriching id1 true", "enriching id1 false"]);
  });
});

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => warn.mockRestore());
