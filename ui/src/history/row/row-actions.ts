// Every action of one row over its list's environment: picking it (paste or
// copy with the copy notice), the menu's actions, the header's delete, the
// editor's save and the AI actions. Failures are caught and logged with
// each action's own text; the toasts the user sees come from the item
// actions and the host.
import { isOn } from "../../host/capabilities";
import type { ClipboardWriteResult } from "../../host/native";
import type { Item } from "../../host/item-records";
import type { RowActionId } from "./availability";
import { copyNotice } from "./copy-notice";
import { selectModeOf } from "./display";
import type { RowEnvironment } from "./environment";

export const FAILURE_TEXTS = {
  select: "Clipboard selection failed:",
  recopy: "Clipboard recopy failed:",
  copyOriginal: "Original clipboard copy failed:",
  save: "Copy save failed:",
  move: "Move to collection failed:",
  delete: "Item deletion failed:",
  edit: "Item edit failed:",
  ai: "AI action failed:",
  warmDrag: "Preparing the drag failed:",
  drag: "Dragging the item out failed:",
} as const;

export interface RowActionRunner {
  /** Enter, Space or a click on the preview. */
  pick(item: Item): Promise<void>;
  /** A menu action; `choice` is the language entry of translate or the collection id of a move. */
  run(action: RowActionId, item: Item, choice?: string): Promise<void>;
  /** The editor's Save; answers whether the text was stored. */
  saveEdit(item: Item, text: string): Promise<boolean>;
}

export function createRowActions(env: RowEnvironment): RowActionRunner {
  const { host, actions, toasts } = env;
  const log = env.log ?? console;
  const mode = selectModeOf(host.capabilities);

  // The copy notice of a copy in copy mode. A null result is an image that
  // could not be brought here: its toast is shown already.
  function notify(result: ClipboardWriteResult | null | undefined) {
    if (result === null) return;
    const notice = copyNotice(result, {
      canCopyOriginalFormats: isOn(host.capabilities, "copyOriginalFormats"),
      pasteFallback: host.capabilityNotices?.paste?.fallback ?? null,
      hostKind: host.kind,
    });
    toasts[notice.kind](notice.text);
    env.track?.(notice.event.name, notice.event.properties);
  }

  async function attempt(failure: string, work: () => Promise<unknown>): Promise<boolean> {
    try {
      await work();
      return true;
    } catch (error) {
      log.error(failure, error);
      return false;
    }
  }

  const copyWithNotice = (failure: string, item: Item) => attempt(failure, async () => notify(await actions.copy(item)));

  return {
    async pick(item) {
      if (mode === "paste") await attempt(FAILURE_TEXTS.select, () => actions.paste(item));
      else if (mode === "copy") await copyWithNotice(FAILURE_TEXTS.select, item);
      else if (host.capabilityNotices?.copy) toasts.error(host.capabilityNotices.copy.message);
    },
    async run(action, item, choice) {
      switch (action) {
        case "copy":
          if (mode === "copy") await copyWithNotice(FAILURE_TEXTS.recopy, item);
          else await attempt(FAILURE_TEXTS.recopy, () => actions.copy(item));
          return;
        case "copyOriginal":
          await attempt(FAILURE_TEXTS.copyOriginal, () =>
            isOn(host.capabilities, "paste") ? actions.paste(item, "original") : actions.copy(item, "original"),
          );
          return;
        case "save":
          await attempt(FAILURE_TEXTS.save, () => actions.saveToFile(item));
          return;
        case "moveToCollection":
          if (choice === undefined) return;
          await attempt(FAILURE_TEXTS.move, async () => {
            await env.collections.move(item.id, choice);
            await env.list.refetchItems();
          });
          return;
        case "delete":
          await attempt(FAILURE_TEXTS.delete, () => env.list.deleteItem({ itemId: item.id }));
          return;
        case "rephrase":
          await attempt(FAILURE_TEXTS.ai, () => env.ai.rephrase(item));
          return;
        case "ocr":
          await attempt(FAILURE_TEXTS.ai, () => env.ai.extractText(item));
          return;
        case "describeImage":
          await attempt(FAILURE_TEXTS.ai, () => env.ai.describeImage(item));
          return;
        case "translate":
          if (choice !== undefined) await attempt(FAILURE_TEXTS.ai, () => env.ai.translate(item, choice));
          return;
        case "edit":
          // The row opens its editor; nothing runs until Save.
          return;
      }
    },
    saveEdit: (item, text) => attempt(FAILURE_TEXTS.edit, () => env.list.editItem({ itemId: item.id, text })),
  };
}
