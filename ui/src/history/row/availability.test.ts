// The menu's availability table: which actions a row offers, in order and
// grouped for the dividers, by host capability, rollout flag, account and
// the item with its collection.
import { describe, expect, it } from "vitest";
import { capabilityRecord } from "../../host/capabilities";
import { desktopCapabilities } from "../../host/desktop";
import { flagValues, type FeatureFlags } from "../../service/telemetry/flags";
import { itemFixture } from "../../testing/fake-native";
import { UNREADABLE_RICH_SHAPES } from "../../testing/rich-shapes";
import type { Collection, Item, RichClipboardContent } from "../../host/item-records";
import { actionLabelKey, availableActions, itemConditions } from "./availability";

const desktop = desktopCapabilities("linux", false);
const allFlags: FeatureFlags = flagValues(() => true);
const defaultFlags = flagValues();

function collection(id: string, role: Collection["role"], visibility: Collection["visibility"] = "shared"): Collection {
  return { id, name: id, color: null, icon: null, ownerId: null, ownerEmail: null, visibility, role, members: [], createdAt: 0, updatedAt: 0 };
}
const COLLECTIONS = [collection("mine", "owner", "private"), collection("team", "editor"), collection("theirs", "viewer")];

const rich: RichClipboardContent = {
  version: 1,
  platform: "macos",
  textEdited: false,
  assets: [],
  items: [{ formats: [], text: "rich", html: "<b>rich</b>", images: ["p1"], structure: null }],
};
const item = (fields: Partial<Item>) => itemFixture("it1", 0, fields);
const plain = item({ text: "hello" });

interface Case {
  capabilities?: Partial<typeof desktop>;
  flags?: FeatureFlags;
  signedIn?: boolean;
  item?: Item;
  supported?: boolean;
  collections?: Collection[];
}

describe("availability table", () => {
  it.each<[string, Case, string[][]]>([
    ["defaults: rollout flags off, signed out, no collections", {}, [["edit"], ["delete"]]],
    [
      "everything on for a rich item with text and an image",
      { flags: allFlags, signedIn: true, item: item({ text: "hello", richContent: rich }), supported: true, collections: COLLECTIONS },
      [["copy", "copyOriginal", "edit"], ["rephrase", "ocr", "describeImage", "translate"], ["moveToCollection"], ["save"], ["delete"]],
    ],
    [
      "signed out: no AI actions and no divider for them",
      { flags: allFlags, item: item({ text: "hello", richContent: rich }), supported: true, collections: COLLECTIONS },
      [["copy", "copyOriginal", "edit"], ["moveToCollection"], ["save"], ["delete"]],
    ],
    ["an image without text: no edit, rephrase or translate", { flags: allFlags, signedIn: true, item: item({ text: null, image: "asset:a1" }) }, [["copy"], ["ocr", "describeImage"], ["save"], ["delete"]]],
    ["text without image: no text reading or description", { flags: allFlags, signedIn: true }, [["copy", "edit"], ["rephrase", "translate"], ["save"], ["delete"]]],
    ["no AI capability", { flags: allFlags, signedIn: true, capabilities: { aiActions: false } }, [["copy", "edit"], ["save"], ["delete"]]],
    ["no copy, original formats or save capability", { flags: allFlags, item: item({ text: "x", richContent: rich }), capabilities: { copy: false, copyOriginalFormats: false, saveToFile: false } }, [["edit"], ["delete"]]],
    [
      "a viewer's item in a shared collection: neither edit, move nor delete",
      { flags: allFlags, item: item({ text: "hello", collectionId: "theirs" }), supported: true, collections: COLLECTIONS },
      [["copy"], ["save"]],
    ],
    [
      "an editor's item in a shared collection: edit and delete, but no move",
      { item: item({ text: "hello", collectionId: "team" }), supported: true, collections: COLLECTIONS },
      [["edit"], ["delete"]],
    ],
    [
      "an owner's item in a private collection may move to the inbox",
      { item: item({ text: "hello", collectionId: "mine" }), supported: true, collections: [collection("mine", "owner", "private")] },
      [["edit"], ["moveToCollection"], ["delete"]],
    ],
    ["an inbox item with no collection to move to", { supported: true, collections: [collection("theirs", "viewer")] }, [["edit"], ["delete"]]],
    ["a collection this device does not know: may move, not change", { item: item({ text: "hello", collectionId: "gone" }), supported: true }, [["moveToCollection"]]],
    ["collections not supported", { item: item({ text: "hello", collectionId: "mine" }), collections: COLLECTIONS }, [["edit"], ["delete"]]],
    ["nothing to offer", { capabilities: { copy: false }, item: item({ text: null, collectionId: "theirs" }), collections: COLLECTIONS }, []],
    ...UNREADABLE_RICH_SHAPES.map(([name, richContent]): [string, Case, string[][]] => [
      `rich content of ${name}: no original formats, and an image only the item's own`,
      { flags: allFlags, signedIn: true, item: item({ text: "hello", richContent }) },
      [["copy", "edit"], ["rephrase", "translate"], ["save"], ["delete"]],
    ]),
  ])("%s", (_name, c, expected) => {
    const target = c.item ?? plain;
    const groups = availableActions({
      capabilities: capabilityRecord({ ...desktop, ...c.capabilities }),
      flags: c.flags ?? defaultFlags,
      signedIn: c.signedIn ?? false,
      item: itemConditions(target, { supported: c.supported ?? false, list: c.collections ?? [] }),
    });
    expect(groups).toEqual(expected);
  });

  it.each([
    ["desktop", "actionMenu.save"],
    ["fake", "actionMenu.save"],
    ["web", "menu.download"],
    ["extension", "menu.download"],
  ])("save on the %s host reads %s", (kind, key) => {
    expect(actionLabelKey("save", kind)).toBe(key);
  });
});
