// The source view's stack: pushes, the same id twice in a row, Back, and the
// row remembered by the first push only.
import { beforeEach, describe, expect, it } from "vitest";
import { closeSourceView, popSource, pushSource, useSourceView } from "./source-view-state";

type Step = ["push", string, string?] | ["back"];

describe("the source view's stack", () => {
  beforeEach(() => void closeSourceView());

  it.each<[string, Step[], string[], string | null]>([
    ["a push from a row opens it and remembers the row", [["push", "s", "row"]], ["s"], "row"],
    ["the same id twice in a row is pushed once", [["push", "s", "row"], ["push", "s"]], ["s"], "row"],
    ["a source's source goes on top, the first row stays remembered", [["push", "s", "row"], ["push", "t", "other"]], ["s", "t"], "row"],
    ["Back pops one", [["push", "s", "row"], ["push", "t"], ["back"]], ["s"], "row"],
    ["Back never empties the stack", [["push", "s"], ["back"]], ["s"], null],
    ["an id seen before, not on top, goes on again", [["push", "s"], ["push", "t"], ["push", "s"]], ["s", "t", "s"], null],
  ])("%s", (_name, steps, stack, returnTo) => {
    for (const step of steps) step[0] === "push" ? pushSource(step[1], step[2]) : popSource();
    expect(useSourceView.getState().stack).toEqual(stack);
    expect(closeSourceView().returnTo).toBe(returnTo);
    expect(useSourceView.getState().stack).toEqual([]);
  });
});
