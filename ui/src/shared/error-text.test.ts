import { describe, expect, it } from "vitest";
import { NetworkError } from "../service/client";
import { shownMessage } from "./error-text";

describe("the message a failure shows", () => {
  it.each<[string, unknown, string | null]>([
    ["an error's own message", new Error("Collection not found"), "Collection not found"],
    ["a rejected text", "Failed to acquire lock", "Failed to acquire lock"],
    ["an object's message", { status: 400, message: "Invalid tag" }, "Invalid tag"],
    ["a request that got no answer: the engine's words stay in the log", new NetworkError("Failed to fetch"), null],
    ["a blank message", new Error("  "), null],
    ["an object without a message", { status: 500 }, null],
    ["nothing", undefined, null],
  ])("%s", (_name, failure, shown) => {
    expect(shownMessage(failure)).toBe(shown);
  });
});
