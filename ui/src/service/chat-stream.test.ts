// The chat request and its streamed answer against the stand-in on a real
// socket: what the request carries, the chunks as they arrive, "[DONE]", the
// kinds accepted and not shown, every failure keeping the chunks that came
// before it, and an answer without end cut at its bound with its connection
// closed; the event-stream reading itself over byte pieces cut anywhere, and
// its bounds on a line, an event and the whole answer.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, textChunks, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { createServiceClient, HttpRequestError, NetworkError, type ServiceClient } from "./client";
import { CHAT_STREAM_BOUNDS, ChatStreamError, eventData, parseChunk, streamChat, type ChatChunk, type StreamBounds } from "./chat-stream";

let standin: Standin;
let service: ServiceClient;

beforeAll(async () => {
  standin = await startStandin();
});
afterAll(() => standin.close());
beforeEach(async () => {
  standin.reset();
  service = createServiceClient({ baseURL: standin.url, getToken: () => DEFAULT_TOKEN, clientInfo: "desktop/1.2.3" });
  await service.post("ai-consent", { json: { version: "1" } });
  standin.clearLog();
});

const BODY = {
  itemIds: ["a"],
  excludedItemIds: [],
  filter: {},
  id: "conversation-1",
  messages: [{ id: "m1", role: "user", parts: [{ type: "text", text: "Hi" }] }],
  trigger: "submit-message",
};

/** Every chunk of one answer, and the failure that ended it (null when it ended normally). */
async function collect(stream: AsyncGenerator<ChatChunk>) {
  const chunks: ChatChunk[] = [];
  try {
    for await (const chunk of stream) chunks.push(chunk);
    return { chunks, failure: null as unknown };
  } catch (failure) {
    return { chunks, failure };
  }
}

describe("a chat request", () => {
  it("is one POST to the service's chat path with the JSON body, the session and the client's headers", async () => {
    const { chunks, failure } = await collect(streamChat(service, BODY));
    expect(failure).toBeNull();
    expect(chunks.map((chunk) => chunk.type)).toEqual(["start", "text-start", "text-delta", "text-end", "finish"]);
    const [request] = standin.log({ kind: "http", path: "/api/chat" }) as HttpLogEntry[];
    expect(request).toMatchObject({
      method: "POST",
      json: BODY,
      headers: {
        "content-type": "application/json",
        authorization: `Bearer ${DEFAULT_TOKEN}`,
        "x-tessaron-client": "desktop/1.2.3",
      },
    });
  });

  it("yields the deltas in order until [DONE], ignoring what follows it", async () => {
    standin.chat({ chunks: [...textChunks(["He", "llo", "!"]), "[DONE]", { type: "text-delta", id: "late", delta: "never" }], delayMs: 5, done: false });
    const { chunks, failure } = await collect(streamChat(service, BODY));
    expect(failure).toBeNull();
    expect(chunks.filter((c) => c.type === "text-delta").map((c) => (c as { delta: string }).delta)).toEqual(["He", "llo", "!"]);
  });

  it("accepts the kinds it does not show and passes them over, and a stream may end after its chunks without [DONE]", async () => {
    const [start, textStart, delta, ...end] = textChunks(["shown"]);
    const others = [
      { type: "reasoning-delta", id: "r", delta: "thinking" },
      { type: "tool-input-available", toolCallId: "t", toolName: "search", input: {} },
      { type: "source-url", sourceId: "s", url: "https://example.test/" },
      { type: "data-weather", data: { sunny: true } },
      { type: "message-metadata", messageMetadata: {} },
      { type: "start-step" },
    ];
    standin.chat({ chunks: [start!, ...others.slice(0, 3), textStart!, delta!, ...others.slice(3), ...end], done: false });
    const { chunks, failure } = await collect(streamChat(service, BODY));
    expect(failure).toBeNull();
    expect(chunks).toEqual([start, textStart, delta, ...end]);
  });

  it("passes an error chunk on as a chunk", async () => {
    standin.chat({ chunks: [...textChunks(["Hel"]).slice(0, 3), { type: "error", errorText: "model overloaded" }] });
    const { chunks, failure } = await collect(streamChat(service, BODY));
    expect(failure).toBeNull();
    expect(chunks.at(-1)).toEqual({ type: "error", errorText: "model overloaded" });
  });

  const opening = textChunks(["kept"]).slice(0, 3);
  it.each([
    ["an error status", { error: "Rate limited", status: 429 }, 0, HttpRequestError, "Rate limited"],
    ["an error status without a message", { chunks: [], status: 502, done: false }, 0, HttpRequestError, "An error occurred"],
    ["an empty body", { chunks: [], done: false }, 0, ChatStreamError, "The chat answer is empty"],
    ["a chunk that is not JSON", { chunks: [...opening, "{oops"] }, 3, ChatStreamError, "not JSON"],
    ["a chunk of an unknown kind", { chunks: [...opening, { type: "surprise" }] }, 3, ChatStreamError, "does not fit"],
    ["a delta without its text id", { chunks: [...opening, { type: "text-delta", delta: "x" }] }, 3, ChatStreamError, "does not fit"],
    ["a connection dropped mid-stream", { chunks: opening, delayMs: 5, destroy: true }, 3, NetworkError, ""],
  ])("%s fails the stream after the chunks that came before it", async (_name, answer, kept, kind, message) => {
    standin.chat(answer);
    const { chunks, failure } = await collect(streamChat(service, BODY));
    expect(chunks).toHaveLength(kept);
    expect(failure).toBeInstanceOf(kind);
    expect((failure as Error).message).toContain(message);
  });

  it.each([
    ["one line that never ends", "line", "line is longer than 1048576 characters", [0, 0]],
    ["text deltas without end", "deltas", "answer is longer than 8388608 characters", [100, 128]],
  ])("%s ends the stream at its bound, after the chunks before it, and closes the connection", async (_name, endless, message, [fewest, most]) => {
    standin.chat({ chunks: opening, endless: endless as "line" | "deltas" });
    const { chunks, failure } = await collect(streamChat(service, BODY));
    expect(failure).toBeInstanceOf(ChatStreamError);
    expect((failure as Error).message).toContain(message);
    expect(chunks.slice(0, 3)).toEqual(opening);
    const deltas = chunks.slice(3);
    expect(deltas.length).toBeGreaterThanOrEqual(fewest!);
    expect(deltas.length).toBeLessThanOrEqual(most!);
    expect(deltas.every((chunk) => chunk.type === "text-delta" && chunk.delta.length === 1 << 16)).toBe(true);
    // The stand-in writes only as fast as it is read: it stopped soon after the bound, once the connection closed.
    const [request] = standin.log({ kind: "http", path: "/api/chat" }) as HttpLogEntry[];
    await expect.poll(() => request!.streamed?.closedByClient, { timeout: 10_000 }).toBe(true);
    expect(request!.streamed!.bytes).toBeLessThan(CHAT_STREAM_BOUNDS.answer + (32 << 20));
  });

  it.each([
    ["without a session", () => createServiceClient({ baseURL: standin.url }), BODY, 401, "Unauthorized"],
    ["without AI consent", () => (void standin.reset(), service), BODY, 403, "AI consent required"],
    ["without a conversation", () => service, { ...BODY, messages: [] }, 400, "A conversation is required"],
  ])("%s is refused with the service's status and message", async (_name, client, body, status, message) => {
    const { failure } = await collect(streamChat(client(), body));
    expect(failure).toMatchObject({ name: "HttpRequestError", status, message });
  });
});

describe("reading an event stream", () => {
  /** A body that delivers the text's UTF-8 bytes cut at the given offsets. */
  function bodyOf(text: string, cuts: number[]): ReadableStream<Uint8Array> {
    const bytes = new TextEncoder().encode(text);
    const bounds = [0, ...cuts, bytes.length];
    return new ReadableStream({
      start(controller) {
        for (let i = 0; i + 1 < bounds.length; i += 1) controller.enqueue(bytes.slice(bounds[i], bounds[i + 1]));
        controller.close();
      },
    });
  }
  const read = async (text: string, cuts: number[] = [], bounds?: StreamBounds) => {
    const out: string[] = [];
    for await (const data of eventData(bodyOf(text, cuts), bounds)) out.push(data);
    return out;
  };

  it.each([
    ["LF lines", "data: a\n\ndata: b\n\n", ["a", "b"]],
    ["CR LF lines", "data: a\r\n\r\ndata: b\r\n\r\n", ["a", "b"]],
    ["CR lines", "data: a\r\rdata: b\r\r", ["a", "b"]],
    ["several data lines, joined by a line break", "data: one\ndata: two\n\n", ["one\ntwo"]],
    ["no space after the colon, and a bare field", "data:x\ndata\n\n", ["x\n"]],
    ["comments, other fields and blank events", ": hi\nevent: note\nid: 4\n\n\ndata: a\n\n", ["a"]],
    ["an event the stream ends inside", "data: a\n\ndata: b\n", ["a"]],
  ])("%s", async (_name, text, events) => {
    expect(await read(text)).toEqual(events);
  });

  it("gives the same events wherever the bytes are cut, inside a line break or a character", async () => {
    const text = 'data: {"delta":"Grüße 😀"}\r\n\r\ndata: [DONE]\r\n\r\n';
    const length = new TextEncoder().encode(text).length;
    for (let cut = 1; cut < length; cut += 1) {
      expect(await read(text, [cut])).toEqual(['{"delta":"Grüße 😀"}', "[DONE]"]);
    }
  });

  describe("past its bounds", () => {
    const bounds = { line: 12, event: 16, answer: 40 };
    /** The events read before the stream failed, and the failure's message. */
    const readUntilFailure = async (text: string, cuts: number[]) => {
      const out: string[] = [];
      try {
        for await (const data of eventData(bodyOf(text, cuts), bounds)) out.push(data);
      } catch (error) {
        expect(error).toBeInstanceOf(ChatStreamError);
        return { out, message: (error as Error).message };
      }
      return { out, message: null };
    };
    it.each([
      ["a line of the bound, then a longer one", "data: 123456\n\ndata: 1234567\n\n", [], ["123456"], "line is longer than 12"],
      ["a line that grows past the bound piece by piece", "data: a\n\ndata: 12345678", [9, 11, 13, 15], ["a"], "line is longer than 12"],
      ["a line past the bound in the piece that ends it", "data: a\r\rdata: 12345678\r", [], ["a"], "line is longer than 12"],
      ["an event of short data lines past the bound", "data: 12345\ndata: 12345\ndata: 12345\n\n", [], [], "event is longer than 16"],
      ["events within their bounds, then too many of them", "data: a\n\n".repeat(5), [9, 18, 27, 36], ["a", "a", "a", "a"], "answer is longer than 40"],
      ["a stream within every bound", "data: 12345\ndata: 1234\n\n: a comment\r\n\r\n", [3, 36], ["12345\n1234"], null],
    ])("%s", async (_name, text, cuts, events, message) => {
      const result = await readUntilFailure(text, cuts);
      expect(result.out).toEqual(events);
      if (message === null) expect(result.message).toBeNull();
      else expect(result.message).toContain(message);
    });

    it("stopping early or failing cancels the body", async () => {
      for (const [text, bounds] of [["data: a\n\ndata: b\n\n", CHAT_STREAM_BOUNDS], ["data: 123456789012345", { line: 8, event: 8, answer: 99 }]] as const) {
        let cancelled = false;
        const body = new ReadableStream<Uint8Array>({
          start: (controller) => controller.enqueue(new TextEncoder().encode(text)),
          cancel: () => void (cancelled = true),
        });
        try {
          for await (const data of eventData(body, bounds)) if (data === "a") break;
        } catch (error) {
          expect(error).toBeInstanceOf(ChatStreamError);
        }
        expect(cancelled).toBe(true);
      }
    });
  });

  it("checks each chunk against the schema", () => {
    expect(parseChunk('{"type":"start"}')).toEqual({ type: "start" });
    expect(parseChunk('{"type":"text-delta","id":"t","delta":""}')).toEqual({ type: "text-delta", id: "t", delta: "" });
    for (const bad of ['{"type":"error"}', '{"type":"text-start","id":""}', '{"type":"data-"}', "[1]", '"text"']) {
      expect(() => parseChunk(bad), bad).toThrow(ChatStreamError);
    }
  });
});
