// The stand-in's chat with selected items. No model is involved: every
// request of a signed-in account with AI consent granted is answered with an
// event stream of chunks, each event's data one JSON chunk and "[DONE]" last.
// Without a script the answer is one text that names how many messages the
// conversation holds; tests script the next answers (in order, one a request)
// with chunks, a delay between events, a stream left without "[DONE]", a
// connection dropped mid-stream, an error status, or a stream that goes on
// without end (one line never ended, or text deltas) until the client
// closes the connection. The conversation is
// checked for the fields the interface sends: a request without a
// conversation id or messages is answered 400.
import { randomUUID } from "node:crypto";

const json = (body, status = 200) => ({ status, json: body });

// Per stand-in state (a reset makes a new one): the scripted answers still to give.
const scripts = new WeakMap();

/** The scripted answers of a state, oldest first. */
function queueOf(state) {
  let queue = scripts.get(state);
  if (!queue) {
    queue = [];
    scripts.set(state, queue);
  }
  return queue;
}

/**
 * Adds answers for the next chat requests. An answer: {chunks: [chunk or
 * raw data text], delayMs (before each event), done = true (ends with
 * "[DONE]"), destroy (drops the connection after the chunks), endless
 * ("line" or "deltas": writes on after the chunks until the client closes
 * the connection), status and error (an error status with {"error": error}
 * instead of a stream)}.
 */
export function scriptChat(state, answers) {
  const queue = queueOf(state);
  for (const answer of [answers].flat()) {
    if (typeof answer !== "object" || answer === null) throw new Error("A chat answer must be an object");
    if (answer.endless !== undefined && answer.endless !== "line" && answer.endless !== "deltas") {
      throw new Error(`An endless chat answer is a "line" or "deltas": ${answer.endless}`);
    }
    queue.push(answer);
  }
}

/** The chunks of one answer whose text arrives in the given pieces. */
export function textChunks(pieces) {
  const id = randomUUID();
  return [
    { type: "start", messageId: randomUUID() },
    { type: "text-start", id },
    ...pieces.map((delta) => ({ type: "text-delta", id, delta })),
    { type: "text-end", id },
    { type: "finish" },
  ];
}

/** An event of the stream: a chunk as JSON, a text as it is. */
const event = (data) => `data: ${typeof data === "string" ? data : JSON.stringify(data)}\n\n`;

/** Pieces of 64 KiB written one after another. */
const PIECE = 1 << 16;

/** After the chunks, one line that never ends, or one text delta after another. */
function* endless(kind, chunks) {
  if (kind === "line") {
    yield "data: ";
    const piece = "x".repeat(PIECE);
    for (;;) yield piece;
  }
  const textId = chunks.findLast((chunk) => typeof chunk === "object" && chunk.type === "text-start")?.id ?? "endless";
  const delta = event({ type: "text-delta", id: textId, delta: "x".repeat(PIECE) });
  for (;;) yield delta;
}

function* followedBy(first, then) {
  yield* first;
  yield* then;
}

function streamed(answer) {
  const chunks = answer.chunks ?? [];
  const events = chunks.map(event);
  if (answer.done !== false && !answer.destroy && !answer.endless) events.push(event("[DONE]"));
  return {
    status: answer.status ?? 200,
    headers: { "content-type": "text/event-stream", "cache-control": "no-cache" },
    stream: {
      chunks: answer.endless ? followedBy(events, endless(answer.endless, chunks)) : events,
      delayMs: answer.delayMs ?? 0,
      destroy: answer.destroy === true,
    },
  };
}

/** Whether a request body holds a conversation as the interface sends it. */
function isConversation(body) {
  return (
    typeof body === "object" && body !== null &&
    typeof body.id === "string" && body.id !== "" &&
    Array.isArray(body.messages) && body.messages.length > 0
  );
}

/** The chat route; `userOf` reads the session's account from a request. */
export function chatRoutes(userOf) {
  return [
    ["POST", "/api/chat", (ctx) => {
      if (!userOf(ctx)) return json({ error: "Unauthorized" }, 401);
      if (ctx.state.aiConsent.status !== "granted") return json({ error: "AI consent required" }, 403);
      if (!isConversation(ctx.json)) return json({ error: "A conversation is required" }, 400);
      const answer = queueOf(ctx.state).shift();
      if (answer?.error !== undefined) return json({ error: answer.error }, answer.status ?? 500);
      if (answer) return streamed(answer);
      const count = ctx.json.messages.length;
      return streamed({ chunks: textChunks([`The stand-in read ${count} message${count === 1 ? "" : "s"}.`]) });
    }],
  ];
}
