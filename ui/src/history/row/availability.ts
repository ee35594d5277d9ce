// The one table that decides which actions a row's menu offers: each
// action's host capability, rollout flag, account condition and item
// condition, in the menu's fixed order, with the groups that dividers
// separate. A divider stands only between groups that have an action.
import { isOn, type Capabilities, type CapabilityName } from "../../host/capabilities";
import type { FeatureFlag, FeatureFlags } from "../../service/telemetry/flags";
import type { Collection, Item } from "../../host/item-records";
import { richContentOf } from "../../host/rich-content";
import { hasDisplayText, hasImage, hasMoveTarget, mayChange, mayMove } from "./display";
import type { RowMessageKey } from "./messages";

export type RowActionId =
  | "copy"
  | "copyOriginal"
  | "edit"
  | "rephrase"
  | "ocr"
  | "describeImage"
  | "translate"
  | "moveToCollection"
  | "save"
  | "delete";

/** What the table asks of the item, worked out once per row. */
export interface ItemConditions {
  hasRichSnapshot: boolean;
  hasDisplayText: boolean;
  hasImage: boolean;
  mayChange: boolean;
  mayMove: boolean;
  /** Collections are supported and the move list has a target. */
  canMoveSomewhere: boolean;
}

export interface AvailabilityInput {
  capabilities: Capabilities;
  flags: FeatureFlags;
  signedIn: boolean;
  item: ItemConditions;
}

interface ActionRule {
  id: RowActionId;
  group: number;
  capability?: CapabilityName;
  flag?: FeatureFlag;
  signedIn?: true;
  when?: (item: ItemConditions) => boolean;
  label: RowMessageKey;
}

export const ACTION_TABLE: readonly ActionRule[] = [
  { id: "copy", group: 0, capability: "copy", flag: "copyAgain", label: "actionMenu.copy" },
  { id: "copyOriginal", group: 0, capability: "copyOriginalFormats", when: (i) => i.hasRichSnapshot, label: "menu.copyOriginal" },
  { id: "edit", group: 0, when: (i) => i.hasDisplayText && i.mayChange, label: "actionMenu.edit" },
  { id: "rephrase", group: 1, capability: "aiActions", flag: "rephrase", signedIn: true, when: (i) => i.hasDisplayText, label: "actionMenu.rephrase" },
  { id: "ocr", group: 1, capability: "aiActions", flag: "ocr", signedIn: true, when: (i) => i.hasImage, label: "actionMenu.extractText" },
  { id: "describeImage", group: 1, capability: "aiActions", flag: "describeImage", signedIn: true, when: (i) => i.hasImage, label: "actionMenu.describe" },
  { id: "translate", group: 1, capability: "aiActions", flag: "translate", signedIn: true, when: (i) => i.hasDisplayText, label: "actionMenu.translate" },
  { id: "moveToCollection", group: 2, when: (i) => i.canMoveSomewhere && i.mayMove, label: "actionMenu.moveToCollection" },
  { id: "save", group: 3, capability: "saveToFile", flag: "save", label: "actionMenu.save" },
  { id: "delete", group: 4, when: (i) => i.mayChange, label: "actionMenu.delete" },
];

export const AI_ACTIONS: ReadonlySet<RowActionId> = new Set(["rephrase", "ocr", "describeImage", "translate"]);

export function itemConditions(
  item: Pick<Item, "text" | "richContent" | "image" | "collectionId">,
  collections: { supported: boolean; list: readonly Collection[] },
): ItemConditions {
  return {
    hasRichSnapshot: richContentOf(item) !== null,
    hasDisplayText: hasDisplayText(item),
    hasImage: hasImage(item),
    mayChange: mayChange(item, collections.list),
    mayMove: mayMove(item, collections.list),
    canMoveSomewhere: collections.supported && hasMoveTarget(item, collections.list),
  };
}

/** The offered actions in menu order, one list per group that has any; dividers go between the lists. */
export function availableActions(input: AvailabilityInput): RowActionId[][] {
  const groups: RowActionId[][] = [];
  let lastGroup = -1;
  for (const rule of ACTION_TABLE) {
    if (rule.capability && !isOn(input.capabilities, rule.capability)) continue;
    if (rule.flag && input.flags[rule.flag] !== true) continue;
    if (rule.signedIn && !input.signedIn) continue;
    if (rule.when && !rule.when(input.item)) continue;
    if (rule.group !== lastGroup) groups.push([]);
    lastGroup = rule.group;
    groups[groups.length - 1]!.push(rule.id);
  }
  return groups;
}

export function actionLabelKey(id: RowActionId, hostKind: string): RowMessageKey {
  if (id === "save" && (hostKind === "web" || hostKind === "extension")) return "menu.download";
  return ACTION_TABLE.find((rule) => rule.id === id)!.label;
}
