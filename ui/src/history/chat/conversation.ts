// The conversation of the chat dialog and what goes to the service: the
// messages (each with an id, a role and its text parts), the request body
// of one sent message over the selection and filter of that moment, and how
// each chunk of an answer changes the messages. An answer's chunks build
// one assistant message; its text parts grow delta by delta under the ids
// the stream gives them, so that answers streaming at once stay apart.
import type { ChatChunk } from "../../service/chat-stream";
import { isActiveFilter, type ItemsFilter } from "../../items/filter";
import type { Selection } from "../../items/selection";

export interface TextPart {
  type: "text";
  text: string;
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  parts: TextPart[];
}

export interface ChatRequestBody {
  itemIds: string[];
  excludedItemIds: string[];
  filter: ItemsFilter;
  id: string;
  messages: ChatMessage[];
  trigger: "submit-message";
}

/** The filter that stands for every item: all items checked under a filter without a criterion. */
export const EVERY_ITEM: ItemsFilter = Object.freeze({ search: "*" });

export function chatRequestBody(selection: Selection, filter: ItemsFilter, conversationId: string, messages: ChatMessage[]): ChatRequestBody {
  return {
    itemIds: [...selection.checked],
    excludedItemIds: [...selection.excluded],
    filter: selection.isAllChecked && !isActiveFilter(filter) ? { ...EVERY_ITEM } : filter,
    id: conversationId,
    messages,
    trigger: "submit-message",
  };
}

export function userMessage(id: string, text: string): ChatMessage {
  return { id, role: "user", parts: [{ type: "text", text }] };
}

/** Where one answer writes: its assistant message, and the index of each text part by its stream id. */
export interface AnswerTarget {
  messageId: string | null;
  textParts: Map<string, number>;
}

export function newAnswer(): AnswerTarget {
  return { messageId: null, textParts: new Map() };
}

function startMessage(messages: readonly ChatMessage[], answer: AnswerTarget, id: string): ChatMessage[] {
  answer.messageId = id;
  answer.textParts.clear();
  return [...messages, { id, role: "assistant", parts: [] }];
}

/** The messages after one chunk of an answer; `makeId` names a message the stream did not. */
export function applyChunk(messages: readonly ChatMessage[], answer: AnswerTarget, chunk: ChatChunk, makeId: () => string): ChatMessage[] {
  if (chunk.type === "start") return startMessage(messages, answer, chunk.messageId ?? makeId());
  if (chunk.type !== "text-start" && chunk.type !== "text-delta") return messages as ChatMessage[];
  const textId = chunk.id;
  const next = answer.messageId === null || !messages.some((m) => m.id === answer.messageId) ? startMessage(messages, answer, makeId()) : [...messages];
  const at = next.findIndex((m) => m.id === answer.messageId);
  const message = next[at]!;
  const parts = [...message.parts];
  let index = answer.textParts.get(textId);
  if (index === undefined || chunk.type === "text-start") {
    index = parts.push({ type: "text", text: "" }) - 1;
    answer.textParts.set(textId, index);
  }
  if (chunk.type === "text-delta") parts[index] = { type: "text", text: parts[index]!.text + chunk.delta };
  next[at] = { ...message, parts };
  return next;
}
