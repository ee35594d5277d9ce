// Texts of the AI actions on the history's items: the status line of the
// runs under way, the "created" notice of a result with its Open action, and
// the failure of an action.
import { defineCatalogue, formatMessage, type MessageValues } from "../../shared/catalogue";

export const aiMessages = defineCatalogue("history", {
  "ai.status.rephrase": "Rephrasing…",
  "ai.status.translate": "Translating…",
  "ai.status.ocr": "Extracting text…",
  "ai.status.describe": "Describing image…",
  "copy.created": "{kind} item created",
  "ai.open": "Open",
  "ai.failed": "That request could not be completed. Try again.",
});

export type AiMessageKey = keyof typeof aiMessages.messages & string;

export const aiText = (key: AiMessageKey, values?: MessageValues): string => formatMessage(aiMessages, key, values);
