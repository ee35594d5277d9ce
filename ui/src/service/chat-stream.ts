// The chat request of the service and its streamed answer: one POST to
// "chat" with a JSON body, answered by an event stream whose every event's
// data is one JSON chunk, checked against the chunk schema, until the data
// "[DONE]". The chunks the conversation shows are typed and yielded; the
// other kinds (reasoning, tool calls, sources, files, data, metadata, steps)
// are checked and passed over. A failure of any kind (an error status, an empty answer, a
// chunk that is not JSON or fails the schema, a broken connection) ends the
// stream with a `ChatStreamError`; an "error" chunk is the service's own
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

/** The data of each complete event of an event stream, as its bytes arrive. */
export async function* eventData(body: ReadableStream<Uint8Array>): AsyncGenerator<string> {
  const decoder = new TextDecoder();
  const reader = body.getReader();
  let buffered = "";
  let data: string[] = [];
  try {
    for (;;) {
      const { done, value } = await reader.read();
      buffered += done ? decoder.decode() : decoder.decode(value, { stream: true });
      // A line ends at CR LF, LF or CR; a CR last in the buffer may be the first half of CR LF.
      const lineEnd = done ? /\r\n|\n|\r/ : /\r\n|\n|\r(?!$)/;
      for (;;) {
        const end = buffered.search(lineEnd);
        if (end < 0) break;
        const line = buffered.slice(0, end);
        buffered = buffered.slice(end + (buffered.startsWith("\r\n", end) ? 2 : 1));
        if (line === "") {
          if (data.length > 0) yield data.join("\n");
          data = [];
        } else if (line === "data" || line.startsWith("data:")) {
          const value = line.slice(5);
          data.push(value.startsWith(" ") ? value.slice(1) : value);
        }
        // Comments (":") and the other fields (event, id, retry) carry nothing here.
      }
      // An event not closed by a blank line when the stream ends is dropped, as event streams are read.
      if (done) return;
    }
  } finally {
    reader.releaseLock();
  }
}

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
