// The page's side of the markdown worker over a scripted stand-in worker:
// one parse at a time in the order asked, slices gathered into the tree, the
// deadline ending the worker and leaving the text plain, refusals, failures
// and a worker that stops, requests dropped before their start, and the
// verdicts kept by text within their weight.
import type { Root } from "hast";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMarkdownParser, type MarkdownWorker, type WorkerAnswer, type WorkerRequest } from "./markdown-worker-client";

/** An answer without its request's id, kind by kind. */
type Unaddressed<A = WorkerAnswer> = A extends unknown ? Omit<A, "id"> : never;

class ScriptedWorker implements MarkdownWorker {
  onmessage: MarkdownWorker["onmessage"] = null;
  onerror: MarkdownWorker["onerror"] = null;
  requests: WorkerRequest[] = [];
  terminated = false;
  postMessage(request: WorkerRequest) {
    this.requests.push(request);
  }
  terminate() {
    this.terminated = true;
  }
  /** Answers the last request. */
  answer(...answers: Unaddressed[]) {
    const id = this.requests.at(-1)!.id;
    for (const answer of answers) this.onmessage!({ data: { id, ...answer } } as MessageEvent<WorkerAnswer>);
  }
}

const slice = (value: string): Root => ({ type: "root", children: [{ type: "text", value }] });
const DEADLINE = 1_000;

let workers: ScriptedWorker[];
const last = () => workers.at(-1)!;
const posted = () => workers.flatMap((worker) => worker.requests.map((request) => request.text));

function parser(keptWeight = 100) {
  return createMarkdownParser({
    createWorker: () => {
      workers.push(new ScriptedWorker());
      return last();
    },
    deadline: DEADLINE,
    keptWeight,
  });
}

beforeEach(() => {
  workers = [];
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the markdown parser", () => {
  it("gathers a tree's slices in order and keeps the verdict", async () => {
    const markdown = parser();
    const verdict = markdown.parse("# a");
    last().answer({ kind: "slice", slice: slice("one") }, { kind: "slice", slice: slice("two") }, { kind: "done", weight: 4 });
    expect(await verdict).toEqual({ kind: "tree", slices: [slice("one"), slice("two")] });
    expect(markdown.peek("# a")).toEqual(await verdict);
    expect(await markdown.parse("# a")).toBe(await verdict);
    expect(posted()).toEqual(["# a"]);
  });

  it.each([
    ["refused as too deep", { kind: "refused", reason: "deep" }, "deep"],
    ["refused as too large", { kind: "refused", reason: "large" }, "large"],
    ["failed", { kind: "failed", reason: "RangeError: Maximum call stack size exceeded" }, "failed"],
  ] as const)("leaves a text plain when its tree is %s", async (_name, answer, reason) => {
    const markdown = parser();
    const verdict = markdown.parse("> > >");
    last().answer(answer);
    expect(await verdict).toEqual({ kind: "plain", reason });
    expect(markdown.peek("> > >")).toEqual({ kind: "plain", reason });
    expect(last().terminated).toBe(false);
  });

  it("ends a worker whose parse overruns the deadline, leaves the text plain and starts a new worker for the next", async () => {
    const markdown = parser();
    const slow = markdown.parse("*a*a*a");
    const next = markdown.parse("_b_");
    await vi.advanceTimersByTimeAsync(DEADLINE - 1);
    last().answer({ kind: "slice", slice: slice("late") });
    expect(workers[0]!.terminated).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await slow).toEqual({ kind: "plain", reason: "slow" });
    expect(workers[0]!.terminated).toBe(true);
    expect(workers).toHaveLength(2);
    expect(last().requests.map((request) => request.text)).toEqual(["_b_"]);
    last().answer({ kind: "slice", slice: slice("b") }, { kind: "done", weight: 2 });
    expect(await next).toEqual({ kind: "tree", slices: [slice("b")] });
  });

  it("ignores an answer to an earlier request", async () => {
    const markdown = parser();
    const first = markdown.parse("first");
    await vi.advanceTimersByTimeAsync(DEADLINE);
    await first;
    const second = markdown.parse("second");
    const stale = last().requests[0]!.id - 1;
    last().onmessage!({ data: { id: stale, kind: "slice", slice: slice("stale") } } as MessageEvent<WorkerAnswer>);
    last().onmessage!({ data: { id: stale, kind: "done", weight: 1 } } as MessageEvent<WorkerAnswer>);
    last().answer({ kind: "slice", slice: slice("fresh") }, { kind: "done", weight: 2 });
    expect(await second).toEqual({ kind: "tree", slices: [slice("fresh")] });
  });

  it("leaves the text plain when the worker stops, and starts another for the next text", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const markdown = parser();
    const verdict = markdown.parse("a");
    last().onerror!(new ErrorEvent("error", { message: "could not load" }));
    expect(await verdict).toEqual({ kind: "plain", reason: "failed" });
    expect(log).toHaveBeenCalledWith("The markdown worker stopped:", "could not load");
    expect(workers[0]!.terminated).toBe(true);
    void markdown.parse("b");
    expect(workers).toHaveLength(2);
  });

  it("parses one text at a time in the order asked, once for a text asked twice", async () => {
    const markdown = parser();
    const [a, again, b] = [markdown.parse("a"), markdown.parse("a"), markdown.parse("b")];
    expect(posted()).toEqual(["a"]);
    last().answer({ kind: "done", weight: 1 });
    expect(await again).toBe(await a);
    expect(posted()).toEqual(["a", "b"]);
    last().answer({ kind: "done", weight: 1 });
    await b;
    expect(workers).toHaveLength(1);
  });

  it("drops a request whose every asker left before its parse started", async () => {
    const markdown = parser();
    void markdown.parse("a");
    const gone = new AbortController();
    void markdown.parse("left", gone.signal);
    const stays = new AbortController();
    const shared = markdown.parse("shared", stays.signal);
    const leaves = new AbortController();
    void markdown.parse("shared", leaves.signal);
    gone.abort();
    leaves.abort();
    last().answer({ kind: "done", weight: 1 });
    expect(posted()).toEqual(["a", "shared"]);
    last().answer({ kind: "done", weight: 1 });
    await shared;
    expect(markdown.peek("left")).toBeUndefined();
  });

  it("keeps verdicts within their weight, the least recently used going first", async () => {
    const markdown = parser(10);
    for (const [text, weight] of [["a", 4], ["b", 4]] as const) {
      const verdict = markdown.parse(text);
      last().answer({ kind: "done", weight });
      await verdict;
    }
    markdown.peek("a");
    const c = markdown.parse("c");
    last().answer({ kind: "done", weight: 4 });
    await c;
    expect(["a", "b", "c"].map((text) => markdown.peek(text) !== undefined)).toEqual([true, false, true]);
    // A verdict heavier than the whole weight is still kept, alone.
    const d = markdown.parse("d");
    last().answer({ kind: "done", weight: 50 });
    await d;
    expect(["a", "c", "d"].map((text) => markdown.peek(text) !== undefined)).toEqual([false, false, true]);
  });
});
