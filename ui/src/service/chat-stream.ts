// The chat request of the service and its streamed answer: one POST to
// "chat" with a JSON body, answered by an event stream whose every event's
// data is one JSON chunk, checked against the chunk schema, until the data
// "[DONE]". The chunks the conversation shows are typed and yielded; the
// other kinds (reasoning, tool calls, sources, files, data, metadata, steps)
// are checked and passed over. A failure of any kind (an error status, an
// empty answer, a chunk that is not JSON or fails the schema, a line, an
// event or the whole answer past its bound, a broken connection) ends the
// stream with a `ChatStreamError` or the service client's own errors, after
// the chunks that came before it; an "error" chunk is the service's own
// report and is yielded like any other chunk.
import { z } from "zod";
import { errorMessage, HttpRequestError, NetworkError, type ServiceClient } from "./client";

const textId = z.string().min(1);

const shownChunks = [
  z.object({ type: z.literal("start"), messageId: z.string().min(1).optional() }),
  z.object({ type: z.literal("text-start"), id: textId }),
  z.object({ type: z.literal("text-delta"), id: textId, delta: z.string() }),
  z.object({ type: z.literal("text-end"), id: textId }),
  z.object({ type: z.literal("finish") }),
  z.object({ type: z.literal("error"), errorText: z.string() }),
] as const;

/** The kinds accepted and not shown, each named by its own type or a prefix of it. */
const OTHER_KINDS = [
  "reasoning-start",
  "reasoning-delta",
  "reasoning-end",
  "tool-input-start",
  "tool-input-delta",
  "tool-input-available",
  "tool-input-error",
  "tool-output-available",
  "tool-output-error",
  "source-url",
  "source-document",
  "file",
  "message-metadata",
  "start-step",
  "finish-step",
  "abort",
] as const;

const otherChunk = z.looseObject({
  type: z.string().refine((type) => (OTHER_KINDS as readonly string[]).includes(type) || /^data-./.test(type)),
});

export const chatChunkSchema = z.union([z.discriminatedUnion("type", [...shownChunks]), otherChunk]);

export type ChatChunk = z.infer<(typeof shownChunks)[number]>;
export type OtherChunk = z.infer<typeof otherChunk>;
export type AnyChatChunk = ChatChunk | OtherChunk;

/** Why a chat answer could not be read. */
export class ChatStreamError extends Error {
  override readonly name = "ChatStreamError";
}

/**
 * How much of an answer is read, in characters of its text: one line, the
 * data of one event, and the whole answer. Real answers stay far below them.
 * A delta is a word or so with some 50 characters of framing, so 8 Mi
 * characters are some 150,000 deltas, more than any model writes in one
 * answer; an event of 1 Mi characters holds a tool's output or a whole long
 * answer at once. Past a bound the stream ends with a `ChatStreamError`, so
 * an answer that never ends a line, an event or itself costs at most these
 * in memory and in work.
 */
export interface StreamBounds {
  line: number;
  event: number;
  answer: number;
}

export const CHAT_STREAM_BOUNDS: Readonly<StreamBounds> = Object.freeze({ line: 1 << 20, event: 1 << 20, answer: 8 << 20 });

const LF = 10;
const CR = 13;

/**
 * The data of each complete event of an event stream, as its bytes arrive.
 * Each piece of text is searched for line ends once; the unfinished line is
 * kept in its pieces until its end arrives. Stopping early (or a bound
 * passed) cancels the body, which ends its connection.
 */
export async function* eventData(body: ReadableStream<Uint8Array>, bounds: Readonly<StreamBounds> = CHAT_STREAM_BOUNDS): AsyncGenerator<string> {
  const decoder = new TextDecoder();
  const reader = body.getReader();
  const lineEnd = /[\r\n]/g;
  // The line not ended yet, in the pieces it arrived in.
  let pending: string[] = [];
  let pendingLength = 0;
  // The last line ended at a CR last in its piece: an LF first in the next piece is the rest of that CR LF.
  let afterCR = false;
  let data: string[] = [];
  let dataLength = 0;
  let answerLength = 0;
  let ended = false;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      const text = done ? decoder.decode() : decoder.decode(value, { stream: true });
      answerLength += text.length;
      if (answerLength > bounds.answer) throw new ChatStreamError(`The chat answer is longer than ${bounds.answer} characters`);
      let start = 0;
      if (afterCR && text.length > 0) {
        if (text.charCodeAt(0) === LF) start = 1;
        afterCR = false;
      }
      lineEnd.lastIndex = start;
      for (let found = lineEnd.exec(text); found; found = lineEnd.exec(text)) {
        const end = found.index;
        if (pendingLength + end - start > bounds.line) throw lineTooLong(bounds);
        const line = pending.length === 0 ? text.slice(start, end) : pending.join("") + text.slice(start, end);
        pending = [];
        pendingLength = 0;
        start = end + 1;
        if (text.charCodeAt(end) === CR) {
          if (start === text.length) afterCR = true;
          else if (text.charCodeAt(start) === LF) start += 1;
        }
        lineEnd.lastIndex = start;
        if (line === "") {
          if (data.length > 0) yield data.join("\n");
          data = [];
          dataLength = 0;
        } else if (line === "data" || line.startsWith("data:")) {
          const field = line.slice(5);
          const value = field.startsWith(" ") ? field.slice(1) : field;
          dataLength += (data.length > 0 ? 1 : 0) + value.length;
          if (dataLength > bounds.event) throw new ChatStreamError(`A chat event is longer than ${bounds.event} characters`);
          data.push(value);
        }
        // Comments (":") and the other fields (event, id, retry) carry nothing here.
      }
      if (start < text.length) {
        pendingLength += text.length - start;
        if (pendingLength > bounds.line) throw lineTooLong(bounds);
        pending.push(text.slice(start));
      }
      // An event not closed by a blank line when the stream ends is dropped, as event streams are read.
      if (done) {
        ended = true;
        return;
      }
    }
  } finally {
    if (!ended) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}

const lineTooLong = (bounds: Readonly<StreamBounds>) => new ChatStreamError(`A chat answer's line is longer than ${bounds.line} characters`);

/** One chunk's data checked against the schema. */
export function parseChunk(data: string): AnyChatChunk {
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    throw new ChatStreamError(`A chat chunk is not JSON: ${data.slice(0, 80)}`);
  }
  const checked = chatChunkSchema.safeParse(value);
  if (!checked.success) throw new ChatStreamError(`A chat chunk does not fit the protocol: ${data.slice(0, 80)}`);
  return checked.data as AnyChatChunk;
}

/** Whether a chunk is one the conversation shows (the others are only accepted). */
export function isShownChunk(chunk: AnyChatChunk): chunk is ChatChunk {
  return ["start", "text-start", "text-delta", "text-end", "finish", "error"].includes(chunk.type);
}

/**
 * Sends one chat request and yields the shown chunks of its answer until
 * "[DONE]" (or the end of a stream that delivered at least one event).
 */
export async function* streamChat(
  service: Pick<ServiceClient, "fetch" | "url">,
  body: unknown,
  signal?: AbortSignal,
): AsyncGenerator<ChatChunk> {
  const init: RequestInit = { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) };
  if (signal) init.signal = signal;
  const response = await service.fetch(service.url("chat"), init);
  if (!response.ok) throw new HttpRequestError(response.status, await errorMessage(response));
  if (!response.body) throw new ChatStreamError("The chat answer has no body");
  let events = 0;
  try {
    for await (const data of eventData(response.body)) {
      events += 1;
      if (data === "[DONE]") return;
      const chunk = parseChunk(data);
      if (isShownChunk(chunk)) yield chunk;
    }
  } catch (error) {
    if (error instanceof ChatStreamError || signal?.aborted) throw error;
    throw new NetworkError(error instanceof Error && error.message !== "" ? error.message : "The chat answer broke off", { cause: error });
  }
  if (events === 0) throw new ChatStreamError("The chat answer is empty");
}
