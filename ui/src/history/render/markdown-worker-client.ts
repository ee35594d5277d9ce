// The page's side of the markdown worker: texts are parsed one at a time, in
// the order asked, each within a deadline; a parse that overruns it ends the
// worker (a new one takes the next text) and its text stays plain, as does a
// text whose tree the worker refused or failed on. Verdicts are kept by text,
// least recently used first out, so a row that scrolls back into view is
// drawn at once and a hostile text is never parsed twice.
import type { Root } from "hast";

export interface WorkerRequest {
  id: number;
  text: string;
}

export type WorkerAnswer =
  | { id: number; kind: "slice"; slice: Root }
  | { id: number; kind: "done"; weight: number }
  | { id: number; kind: "refused"; reason: "deep" | "large" }
  | { id: number; kind: "failed"; reason: string };

/** Why a text is shown as plain text rather than drawn as markdown. */
export type PlainReason = "slow" | "deep" | "large" | "failed";

export type MarkdownVerdict = { kind: "tree"; slices: Root[] } | { kind: "plain"; reason: PlainReason };

/** What the client needs of a worker. */
export interface MarkdownWorker {
  postMessage(request: WorkerRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<WorkerAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export interface MarkdownParserOptions {
  createWorker: () => MarkdownWorker;
  /** How long one parse may take, worker start included, in milliseconds. */
  deadline: number;
  /** How much tree weight the kept verdicts may hold in all (a plain verdict weighs one). */
  keptWeight: number;
}

export interface MarkdownParser {
  /** The kept verdict on a text, if any. */
  peek(text: string): MarkdownVerdict | undefined;
  /** The verdict on a text; a request whose signal aborts before its parse starts is dropped. */
  parse(text: string, signal?: AbortSignal): Promise<MarkdownVerdict>;
}

interface Job {
  text: string;
  waiters: number;
  slices: Root[];
  resolve: (verdict: MarkdownVerdict) => void;
  promise: Promise<MarkdownVerdict>;
}

export function createMarkdownParser({ createWorker, deadline, keptWeight: limit }: MarkdownParserOptions): MarkdownParser {
  const kept = new Map<string, { verdict: MarkdownVerdict; weight: number }>();
  let keptWeight = 0;
  const jobs = new Map<string, Job>();
  const queue: Job[] = [];
  let worker: MarkdownWorker | null = null;
  let running: { job: Job; id: number; timer: ReturnType<typeof setTimeout> } | null = null;
  let lastId = 0;

  function keep(text: string, verdict: MarkdownVerdict, weight: number) {
    kept.set(text, { verdict, weight });
    keptWeight += weight;
    for (const [oldest, entry] of kept) {
      if (keptWeight <= limit || oldest === text) break;
      kept.delete(oldest);
      keptWeight -= entry.weight;
    }
  }

  function peek(text: string) {
    const entry = kept.get(text);
    if (!entry) return undefined;
    kept.delete(text);
    kept.set(text, entry);
    return entry.verdict;
  }

  function stopWorker() {
    worker?.terminate();
    worker = null;
  }

  function finish(verdict: MarkdownVerdict, weight = 1) {
    if (!running) return;
    const { job, timer } = running;
    clearTimeout(timer);
    running = null;
    jobs.delete(job.text);
    keep(job.text, verdict, weight);
    job.resolve(verdict);
    startNext();
  }

  function answer({ data }: MessageEvent<WorkerAnswer>) {
    if (!running || data.id !== running.id) return;
    switch (data.kind) {
      case "slice":
        running.job.slices.push(data.slice);
        return;
      case "done":
        return finish({ kind: "tree", slices: running.job.slices }, data.weight);
      case "refused":
        return finish({ kind: "plain", reason: data.reason });
      case "failed":
        return finish({ kind: "plain", reason: "failed" });
    }
  }

  function startNext() {
    if (running) return;
    let job: Job | undefined;
    while ((job = queue.shift()) && job.waiters === 0) jobs.delete(job.text);
    if (!job) return;
    if (!worker) {
      const started = createWorker();
      started.onmessage = answer;
      started.onerror = (event) => {
        console.error("The markdown worker stopped:", event.message);
        event.preventDefault?.();
        stopWorker();
        finish({ kind: "plain", reason: "failed" });
      };
      worker = started;
    }
    const id = ++lastId;
    const timer = setTimeout(() => {
      stopWorker();
      finish({ kind: "plain", reason: "slow" });
    }, deadline);
    running = { job, id, timer };
    worker.postMessage({ id, text: job.text });
  }

  function parse(text: string, signal?: AbortSignal) {
    const known = peek(text);
    if (known) return Promise.resolve(known);
    let job = jobs.get(text);
    if (!job) {
      let resolve!: (verdict: MarkdownVerdict) => void;
      const promise = new Promise<MarkdownVerdict>((done) => (resolve = done));
      job = { text, waiters: 0, slices: [], resolve, promise };
      jobs.set(text, job);
      queue.push(job);
    }
    const waiting = job;
    waiting.waiters++;
    signal?.addEventListener("abort", () => waiting.waiters--, { once: true });
    startNext();
    return waiting.promise;
  }

  return { peek, parse };
}
