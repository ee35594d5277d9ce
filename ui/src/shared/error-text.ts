// What of a failure the user may read: the message a failure carries, when it
// has one of its own, or null so that the caller shows its own text. A
// request that got no answer at all (the service client's NetworkError, known
// here by its name) carries the browser engine's words ("Failed to fetch",
// "Load failed"), which are for the log only.

const NETWORK_FAILURE = "NetworkError";

/** The failure's own message when a user may be shown it, else null; blank messages count as none. */
export function shownMessage(failure: unknown): string | null {
  let text: unknown = failure;
  if (failure instanceof Error) {
    if (failure.name === NETWORK_FAILURE) return null;
    text = failure.message;
  } else if (typeof failure === "object" && failure !== null) {
    text = (failure as { message?: unknown }).message;
  }
  return typeof text === "string" && text.trim() !== "" ? text : null;
}
