// What of a failure the user may read: the message a failure carries, when it
// has one of its own, or null so that the caller shows its own text. The
// service client's failures that are known here by their names carry words
// for the log only: a request that got no answer at all (NetworkError, with
// the browser engine's "Failed to fetch" or "Load failed"), and a request
// that was never sent because an id could not name a path segment
// (PathSegmentError).

const LOG_ONLY = new Set(["NetworkError", "PathSegmentError"]);

/** The failure's own message when a user may be shown it, else null; blank messages count as none. */
export function shownMessage(failure: unknown): string | null {
  let text: unknown = failure;
  if (failure instanceof Error) {
    if (LOG_ONLY.has(failure.name)) return null;
    text = failure.message;
  } else if (typeof failure === "object" && failure !== null) {
    text = (failure as { message?: unknown }).message;
  }
  return typeof text === "string" && text.trim() !== "" ? text : null;
}
