// The request body over the selection and filter of the moment, and how an
// answer's chunks build its assistant message: text parts apart by their
// stream ids, two answers streaming at once each into its own message.
import { describe, expect, it } from "vitest";
import type { ChatChunk } from "../../service/chat-stream";
import { canonicalFilter } from "../../items/filter";
import { applyChunk, chatRequestBody, newAnswer, userMessage, type ChatMessage } from "./conversation";

describe("the request body", () => {
  const messages = [userMessage("m1", "  hi  ")];
  it.each([
    ["checked ids", { isAllChecked: false, checked: ["a", "b"], excluded: [] }, {}, ["a", "b"], [], {}],
    ["all checked without a criterion", { isAllChecked: true, checked: [], excluded: ["x"] }, {}, [], ["x"], { search: "*" }],
    ["all checked with a search", { isAllChecked: true, checked: [], excluded: ["x"] }, { search: "rust" }, [], ["x"], { search: "rust" }],
    [
      "all checked in a collection",
      { isAllChecked: true, checked: [], excluded: [] },
      { collection: { id: "default" } },
      [],
      [],
      { collection: { id: "default" } },
    ],
  ])("%s", (_name, selection, filter, itemIds, excludedItemIds, sentFilter) => {
    expect(chatRequestBody(selection, canonicalFilter(filter), "conv", messages)).toEqual({
      itemIds,
      excludedItemIds,
      filter: sentFilter,
      id: "conv",
      messages: [{ id: "m1", role: "user", parts: [{ type: "text", text: "  hi  " }] }],
      trigger: "submit-message",
    });
  });
});

describe("an answer's chunks", () => {
  const counter = () => {
    let n = 0;
    return () => `made-${(n += 1)}`;
  };
  const run = (chunks: Array<[target: ReturnType<typeof newAnswer>, chunk: ChatChunk]>, start: ChatMessage[] = []) => {
    const makeId = counter();
    return chunks.reduce((messages, [target, chunk]) => applyChunk(messages, target, chunk, makeId), start);
  };

  it("grow one assistant message whose text parts stay apart by their ids", () => {
    const a = newAnswer();
    const messages = run(
      [
        [a, { type: "start", messageId: "reply" }],
        [a, { type: "text-start", id: "t1" }],
        [a, { type: "text-start", id: "t2" }],
        [a, { type: "text-delta", id: "t1", delta: "He" }],
        [a, { type: "text-delta", id: "t2", delta: "Second" }],
        [a, { type: "text-delta", id: "t1", delta: "llo!" }],
        [a, { type: "text-end", id: "t1" }],
        [a, { type: "finish" }],
      ],
      [userMessage("u", "Hi")],
    );
    expect(messages).toEqual([
      userMessage("u", "Hi"),
      { id: "reply", role: "assistant", parts: [{ type: "text", text: "Hello!" }, { type: "text", text: "Second" }] },
    ]);
  });

  it("make their own message when the stream names none or starts with text", () => {
    const a = newAnswer();
    const b = newAnswer();
    expect(run([[a, { type: "start" }], [b, { type: "text-delta", id: "t", delta: "x" }]])).toEqual([
      { id: "made-1", role: "assistant", parts: [] },
      { id: "made-2", role: "assistant", parts: [{ type: "text", text: "x" }] },
    ]);
  });

  it("of two answers streaming at once go each to its own message, even under the same text id", () => {
    const first = newAnswer();
    const second = newAnswer();
    const messages = run([
      [first, { type: "start", messageId: "one" }],
      [first, { type: "text-start", id: "t" }],
      [second, { type: "start", messageId: "two" }],
      [second, { type: "text-start", id: "t" }],
      [first, { type: "text-delta", id: "t", delta: "first" }],
      [second, { type: "text-delta", id: "t", delta: "second" }],
    ]);
    expect(messages.map((m) => [m.id, m.parts.map((p) => p.text)])).toEqual([
      ["one", ["first"]],
      ["two", ["second"]],
    ]);
  });
});
