// The toasts of the item actions over the fake host: replay, save, drags,
// the image that cannot be loaded, and drops.
import { describe, expect, it, vi } from "vitest";
import { createFakeHost } from "../../testing/fake-host";
import type { Item } from "../../host/item-records";
import { itemFixture } from "../../testing/fake-native";
import { createItemActions } from "./actions";

function item(fields: Partial<Item> = {}): Item {
  return itemFixture("it1", Date.parse("2026-01-01T00:00:00.000Z"), { text: "hello", contentType: null, ...fields });
}

function setup(readAsset: (itemId: string, assetId: string) => Promise<Blob | null> = async () => new Blob(["x"])) {
  const fake = createFakeHost();
  fake.host.attachAssets!(async () => true);
  const toasts: string[] = [];
  const errors: unknown[][] = [];
  const actions = createItemActions({
    clipboard: fake.host.clipboard!,
    toasts: { success: (t) => toasts.push(`success: ${t}`), warning: (t) => toasts.push(`warning: ${t}`), error: (t) => toasts.push(`error: ${t}`) },
    readAsset,
    log: { error: (...args: unknown[]) => errors.push(args) },
  });
  return { fake, toasts, errors, actions };
}

const transfer = (text: string, files: File[] = []) =>
  ({ files, getData: (type: string) => (type === "text/plain" ? text : "") }) as unknown as DataTransfer;

describe("toasts of the item actions", () => {
  it.each([
    ["paste", "clipboard.paste", new Error("Copy is still saving"), "error: Copy is still saving"],
    ["paste", "clipboard.paste", new Error("No text content to copy"), "error: Couldn't copy this item: No text content to copy"],
    ["copy", "clipboard.copy", "Clipboard asset is not on this device", "error: Couldn't copy this item: Clipboard asset is not on this device"],
    ["saveToFile", "clipboard.saveToFile", new Error("Permission denied"), "error: Couldn't save this copy: Permission denied"],
    ["dragFiles", "clipboard.dragFiles", new Error("This file is not on this device"), "error: This file is not on this device"],
    ["dragFiles", "clipboard.dragFiles", new Error(""), "error: Couldn't drag these files"],
    ["dragText", "clipboard.dragText", new Error("This item has no text to drag"), "error: This item has no text to drag"],
  ] as const)("%s failing with %j shows %j and passes the failure on", async (action, member, failure, toast) => {
    const { fake, toasts, actions } = setup();
    fake.fail(member, failure);
    // A file drag needs a file to plan before the host is asked.
    const subject = action === "dragFiles" ? item({ files: [{ name: "a.txt", mimeType: "text/plain", byteLength: 1, assetId: "f1" }] }) : item();
    await expect(actions[action](subject)).rejects.toBe(failure);
    expect(toasts).toEqual([toast]);
  });

  it("a kept image that cannot be loaded stops the replay with its toast", async () => {
    const { fake, toasts, actions } = setup(async () => null);
    expect(await actions.paste(item({ image: "asset:s1" }))).toBeNull();
    expect(toasts).toEqual(["error: Couldn't load this image"]);
    expect(fake.callsTo("clipboard.paste")).toEqual([]);
  });

  it("a kept image is read before the replay, which then goes on", async () => {
    const readAsset = vi.fn(async () => new Blob(["png"]));
    const { fake, actions } = setup(readAsset);
    expect(await actions.copy(item({ image: "asset:s1" }), "original")).toEqual({ missingTypes: [], fidelity: "original_formats" });
    expect(readAsset).toHaveBeenCalledWith("it1", "s1");
    expect(fake.callsTo("clipboard.copy")).toEqual([
      [{ copiedContent: { text: "hello", image: "item:it1/s1", richContent: null, localAssets: {} }, mode: "original" }],
    ]);
  });

  it("a drop shows its success, or the failure's text, or the fallback", async () => {
    const { fake, toasts, errors, actions } = setup();
    expect(await actions.drop(transfer("hello"))).toBe(true);
    fake.fail("clipboard.dropTransfer", new Error("Not saved: 1 file unreadable"));
    expect(await actions.drop(transfer("hello"))).toBe(false);
    fake.fail("clipboard.dropTransfer", new Error(""));
    expect(await actions.drop(transfer("hello"))).toBe(false);
    expect(toasts).toEqual([
      "success: Saved the dropped content",
      "error: Not saved: 1 file unreadable",
      "error: Couldn't save the dropped content",
    ]);
    expect(errors.map((args) => args[0])).toEqual(["Dropped items failed:", "Dropped items failed:"]);
  });

  it("an empty drop goes nowhere", async () => {
    const { fake, toasts, actions } = setup();
    expect(await actions.drop(transfer(""))).toBe(false);
    expect(fake.callsTo("clipboard.dropTransfer")).toEqual([]);
    expect(toasts).toEqual([]);
  });
});
