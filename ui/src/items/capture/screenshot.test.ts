// The screenshot actions over the fake host's screenshot port and asset
// store with a scripted create, AI and sync: the order of ending, cropping
// and storing, the item sent, the derived items, the pending row and the
// capture cleared in every case, and each failure's toast or consent dialog.
import { describe, expect, it } from "vitest";
import type { OpenScreenshot } from "../../host/contract";
import { createFakeHost } from "../../testing/fake-host";
import type { DerivedItem } from "../enrichment/service";
import {
  createScreenshotActions,
  createScreenshotHandOver,
  SCREENSHOT_MAX_BYTES,
  type ScreenshotAi,
  type ScreenshotConsent,
  type ScreenshotSync,
} from "./screenshot";

const PNG = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3]);
const CROP = { sx: 10, sy: 20, width: 30, height: 40 };
const OPEN: OpenScreenshot = { src: "asset://localhost/s.png", pixelWidth: 100, pixelHeight: 80, frame: { x: 0, y: 0, width: 100, height: 80 } };

function derived(fields: Partial<DerivedItem> = {}): DerivedItem {
  return {
    id: "derived1",
    source: "clipboard",
    text: "read text",
    image: null,
    contentType: "text",
    sourceApp: null,
    derivationKind: "ocr_extracted",
    sourceItemId: null,
    sourceLanguage: null,
    targetLanguage: null,
    ...fields,
  };
}

const idleSync = (events: string[] = []): ScreenshotSync => ({
  async syncNow() {
    events.push("sync");
  },
  async syncedSince(since, itemId) {
    events.push(`synced since the save: ${since > 0 && since <= Date.now()} ${itemId}`);
    return true;
  },
});

interface Options {
  png?: Uint8Array;
  create?: (item: Record<string, unknown>) => Promise<unknown>;
  ai?: ScreenshotAi;
  sync?: ScreenshotSync;
  consent?: ScreenshotConsent;
  omitScreenshot?: boolean;
}

function harness({ png = PNG, create, ai, sync, consent, omitScreenshot = false }: Options = {}) {
  const fake = createFakeHost(omitScreenshot ? { omit: ["screenshot"] } : {});
  const handOver = createScreenshotHandOver();
  // The capture the overlay shows.
  let capture: OpenScreenshot | null = OPEN;
  const events: string[] = [];
  const created: Record<string, unknown>[] = [];
  const toasts: string[] = [];
  const errors: unknown[][] = [];
  let next = 0;
  fake.answer("screenshot.crop", () => {
    events.push("crop");
    return png;
  });
  fake.answer("screenshot.endCapture", () => {
    events.push("end");
  });
  const run = createScreenshotActions({
    ...(fake.host.screenshot ? { screenshot: fake.host.screenshot } : {}),
    assets: fake.host.localAssets!,
    items: {
      async createItem(item) {
        events.push(`create ${item.id}`);
        created.push(item);
        return create ? create(item) : item;
      },
      async refetchItems() {
        events.push("refetch");
      },
    },
    handOver,
    clearCapture: () => {
      capture = null;
    },
    toasts: { success: (t) => toasts.push(`success: ${t}`), warning: (t) => toasts.push(`warning: ${t}`), error: (t) => toasts.push(`error: ${t}`) },
    newId: () => `id${++next}`,
    log: { error: (...args: unknown[]) => errors.push(args) },
    ...(ai ? { ai } : {}),
    ...(sync ? { sync } : {}),
    ...(consent ? { consent } : {}),
  });
  return { fake, handOver, events, created, toasts, errors, run, capture: () => capture };
}

const screenshotItem = { id: "id1", source: "manual", image: "asset:id2", contentType: "image", subType: "screenshot" };

describe("saving a screenshot", () => {
  it("ends the capture keeping its pixels, crops, keeps the PNG in the item's folder and stores an image item", async () => {
    const h = harness();
    const running = h.run("save", CROP);
    // The pending row stands from the start, the capture until it has ended.
    expect(h.handOver.getState().pending).toEqual([{ id: "id1", action: "save" }]);
    expect(h.capture()).toBe(OPEN);
    await running;
    expect(h.fake.callsTo("screenshot.endCapture")).toEqual([[{ keepPixels: true }]]);
    expect(h.fake.callsTo("screenshot.crop")).toEqual([[CROP]]);
    expect(h.events).toEqual(["end", "crop", "create id1", "refetch"]);
    const kept = h.fake.assets.get("id1/id2");
    expect(kept?.type).toBe("image/png");
    expect(new Uint8Array(await kept!.arrayBuffer())).toEqual(PNG);
    expect(h.created).toEqual([screenshotItem]);
    expect(h.toasts).toEqual(["success: Screenshot saved"]);
    expect([h.capture(), h.handOver.getState().pending]).toEqual([null, []]);
  });

  it("without a screenshot port nothing happens", async () => {
    const h = harness({ omitScreenshot: true });
    await h.run("save", CROP);
    expect([h.capture(), h.handOver.getState().pending]).toEqual([OPEN, []]);
    expect(h.fake.calls).toEqual([]);
    expect(h.toasts).toEqual([]);
  });

  it("a failed end is logged and the screenshot is still saved", async () => {
    const h = harness();
    h.fake.fail("screenshot.endCapture", new Error("Could not restore the window: gone"));
    await h.run("save", CROP);
    expect(h.errors[0]![0]).toBe("Failed to close the screenshot overlay:");
    expect(h.created).toEqual([screenshotItem]);
    expect(h.toasts).toEqual(["success: Screenshot saved"]);
  });

  it("actions at once each have their own pending row, newest first", async () => {
    const h = harness();
    const first = h.run("save", CROP);
    const second = h.run("save", CROP);
    expect(h.handOver.getState().pending).toEqual([
      { id: "id2", action: "save" },
      { id: "id1", action: "save" },
    ]);
    await Promise.all([first, second]);
    expect(h.handOver.getState().pending).toEqual([]);
    expect(h.created.map((item) => item.id).sort()).toEqual(["id1", "id2"]);
  });
});

describe("extracting and describing", () => {
  it("extract sends the PNG to the text reading and stores the answered item; the screenshot itself is not kept", async () => {
    const read: Uint8Array[] = [];
    const ai: ScreenshotAi = {
      async readScreenshotText(png) {
        read.push(png);
        return derived();
      },
      describeImage: async () => null,
    };
    const h = harness({ ai });
    await h.run("extract", CROP);
    expect(read).toEqual([PNG]);
    expect(h.fake.assets.size).toBe(0);
    expect(h.created).toEqual([
      {
        id: "derived1",
        source: "clipboard",
        text: "read text",
        contentType: "text",
        sourceApp: null,
        derivationKind: "ocr_extracted",
        sourceItemId: null,
        sourceLanguage: null,
        targetLanguage: null,
      },
    ]);
    expect(h.toasts).toEqual(["success: Text extracted and saved"]);
  });

  it("describe stores the screenshot, syncs it, then stores the description of that item", async () => {
    const asked: string[] = [];
    const ai: ScreenshotAi = {
      readScreenshotText: async () => null,
      async describeImage(itemId) {
        asked.push(itemId);
        return derived({ id: "d2", text: "a cat", derivationKind: "image_description", sourceItemId: itemId });
      },
    };
    const synced: string[] = [];
    const h = harness({ ai, sync: idleSync(synced) });
    await h.run("describe", CROP);
    expect(synced).toEqual(["sync", "synced since the save: true id1"]);
    expect(asked).toEqual(["id1"]);
    expect(h.created.map((item) => [item.id, item.sourceItemId])).toEqual([
      ["id1", undefined],
      ["d2", "id1"],
    ]);
    expect(h.fake.assets.has("id1/id2")).toBe(true);
    expect(h.toasts).toEqual(["success: Screenshot and description saved"]);
  });
});

// An engine offline, never synced since the save, or holding the screenshot as refused.
const notSynced: ScreenshotSync = { syncNow: async () => undefined, syncedSince: async () => false };
const consentFailure = Object.assign(new Error("Forbidden"), { status: 403 });
const refusedAi: ScreenshotAi = {
  readScreenshotText: async () => Promise.reject(consentFailure),
  describeImage: async () => Promise.reject(consentFailure),
};
// The consent read again: granted, revoked, or unreadable (an error).
const consent = (granted: boolean | Error, opened: string[]): ScreenshotConsent => ({
  isConsentFailure: (error) => (error as { status?: unknown }).status === 403,
  refresh: async () => {
    if (granted instanceof Error) throw granted;
    return granted;
  },
  openDialog: () => opened.push("consent"),
});
const BIG = new Uint8Array(SCREENSHOT_MAX_BYTES + 1);

describe("failures", () => {
  const cases: Array<[string, "save" | "extract" | "describe", (opened: string[]) => Options, string[], { kept: boolean; dialog?: boolean }]> = [
    ["a refused create", "save", () => ({ create: () => Promise.reject(new Error("Invalid copy")) }), ["error: Couldn't save this screenshot"], { kept: false }],
    ["a PNG over 8 MiB", "save", () => ({ png: BIG }), ["error: This selection is too large to save"], { kept: false }],
    ["a PNG of exactly 8 MiB is kept", "save", () => ({ png: new Uint8Array(SCREENSHOT_MAX_BYTES) }), ["success: Screenshot saved"], { kept: true }],
    ["extract without the service's AI", "extract", () => ({}), ["error: Couldn't extract text from this screenshot"], { kept: false }],
    ["extract answered without an item", "extract", () => ({ ai: { readScreenshotText: async () => null, describeImage: async () => null } }), ["error: Couldn't extract text from this screenshot"], { kept: false }],
    ["extract of a PNG over 8 MiB", "extract", () => ({ png: BIG, ai: refusedAi }), ["error: This selection is too large to save"], { kept: false }],
    ["extract refused for consent that is still granted", "extract", (opened) => ({ ai: refusedAi, consent: consent(true, opened) }), ["error: Couldn't extract text from this screenshot"], { kept: false }],
    ["extract refused for consent that was revoked", "extract", (opened) => ({ ai: refusedAi, consent: consent(false, opened) }), [], { kept: false, dialog: true }],
    ["extract refused for consent that cannot be read", "extract", (opened) => ({ ai: refusedAi, consent: consent(new Error("offline"), opened) }), ["error: Couldn't extract text from this screenshot"], { kept: false }],
    ["describe with no sync engine", "describe", () => ({ ai: refusedAi }), ["error: Screenshot saved, but the description failed"], { kept: true }],
    ["describe before the screenshot reached the service", "describe", () => ({ ai: refusedAi, sync: notSynced }), ["error: Screenshot saved, but the description failed"], { kept: true }],
    ["describe answered without an item", "describe", () => ({ ai: { readScreenshotText: async () => null, describeImage: async () => null }, sync: idleSync() }), ["error: Screenshot saved, but the description failed"], { kept: true }],
    // Once saved, a consent refusal is told as the saved screenshot's failed description.
    ["describe refused for consent after the save", "describe", (opened) => ({ ai: refusedAi, sync: idleSync(), consent: consent(false, opened) }), ["error: Screenshot saved, but the description failed"], { kept: true }],
    ["describe whose screenshot is refused", "describe", () => ({ create: () => Promise.reject(new Error("Invalid copy")) }), ["error: Couldn't describe this screenshot"], { kept: false }],
    ["describe of a PNG over 8 MiB", "describe", () => ({ png: BIG }), ["error: This selection is too large to save"], { kept: false }],
  ];
  it.each(cases)("%s", async (_name, action, options, toasts, { kept, dialog = false }) => {
    const opened: string[] = [];
    const h = harness(options(opened));
    await h.run(action, CROP);
    expect(h.toasts).toEqual(toasts);
    expect(opened).toEqual(dialog ? ["consent"] : []);
    // A screenshot whose item was not stored leaves no folder behind.
    expect([...h.fake.assets.keys()].some((key) => key.startsWith("id1/"))).toBe(kept);
    expect([h.capture(), h.handOver.getState().pending]).toEqual([null, []]);
    if (!toasts[0]?.startsWith("success")) expect(h.errors.map((args) => args[0])).toContain("Failed to run the screenshot action:");
  });

  it("a failed crop still waits for the end and clears the capture", async () => {
    const h = harness();
    h.fake.answer("screenshot.crop", () => {
      throw { kind: "failed", message: "No screenshot is open" };
    });
    await h.run("save", CROP);
    expect(h.fake.callsTo("screenshot.endCapture")).toEqual([[{ keepPixels: true }]]);
    expect(h.fake.callsTo("localAssets.put")).toEqual([]);
    expect(h.toasts).toEqual(["error: Couldn't save this screenshot"]);
    expect([h.capture(), h.handOver.getState().pending]).toEqual([null, []]);
  });
});
