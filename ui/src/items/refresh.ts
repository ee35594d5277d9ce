// Turning change notices into as few re-reads as possible: the coalescer
// (250 ms of quiet, never later than 1,000 ms after the first notice of a
// burst, one run at a time with at most one queued) and the hub, which
// gives each cache key (or key prefix) one feed subscription, one
// accumulator of what to re-read and one coalescer, shared by every handler
// under that key. Keys are told apart as the query cache tells them apart,
// by its own key hash.
import { hashKey, type QueryKey } from "@tanstack/react-query";
import type { ItemsChange } from "./changes";

export const REFRESH_DELAY_MS = 250;
export const REFRESH_LONGEST_WAIT_MS = 1_000;

export interface RefreshCoalescer {
  request(): void;
  cancel(): void;
}

export function createRefreshCoalescer(
  refresh: () => Promise<void> | void,
  delay = REFRESH_DELAY_MS,
  longestWait = REFRESH_LONGEST_WAIT_MS,
): RefreshCoalescer {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let first = 0;
  let running = false;
  let queued = false;

  async function run(): Promise<void> {
    running = true;
    try {
      await refresh();
    } catch (error) {
      console.error("Items refresh failed:", error);
    } finally {
      running = false;
    }
    if (queued) {
      queued = false;
      void run();
    }
  }

  function fire(): void {
    timer = null;
    if (running) queued = true;
    else void run();
  }

  return {
    request() {
      const now = Date.now();
      if (timer === null) first = now;
      else clearTimeout(timer);
      timer = setTimeout(fire, Math.max(0, Math.min(delay, first + longestWait - now)));
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      queued = false;
    },
  };
}

export type Revalidate = { revalidate: "none" } | { revalidate: "all" } | { revalidate: "pagesWith"; ids: string[] };

export interface RefreshScope {
  all: boolean;
  ids: ReadonlySet<string>;
}

export interface RefreshHandler {
  apply(change: ItemsChange): Revalidate;
  refresh(scope: RefreshScope): Promise<void> | void;
}

export interface ChangeFeed {
  subscribe(listener: (change: ItemsChange) => void): () => void;
}

export interface RefreshHub {
  /** Registers a handler under a key; answers its release (idempotent). */
  acquire(key: QueryKey, handler: RefreshHandler): () => void;
}

interface HubEntry {
  handlers: RefreshHandler[];
  all: boolean;
  ids: Set<string>;
  coalescer: RefreshCoalescer;
  unsubscribe: () => void;
}

export function createRefreshHub(feed: ChangeFeed): RefreshHub {
  const entries = new Map<string, HubEntry>();

  function open(key: string): HubEntry {
    const entry: HubEntry = {
      handlers: [],
      all: false,
      ids: new Set(),
      coalescer: createRefreshCoalescer(async () => {
        const scope: RefreshScope = { all: entry.all, ids: entry.ids };
        entry.all = false;
        entry.ids = new Set();
        await entry.handlers[0]?.refresh(scope);
      }),
      unsubscribe: () => undefined,
    };
    entries.set(key, entry);
    entry.unsubscribe = feed.subscribe((change) => {
      const handler = entry.handlers[0];
      if (!handler) return;
      const answer = handler.apply(change);
      if (answer.revalidate === "none") return;
      if (answer.revalidate === "all") entry.all = true;
      else for (const id of answer.ids) entry.ids.add(id);
      entry.coalescer.request();
    });
    return entry;
  }

  return {
    acquire(queryKey, handler) {
      const key = hashKey(queryKey);
      const entry = entries.get(key) ?? open(key);
      entry.handlers.push(handler);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        const at = entry.handlers.indexOf(handler);
        if (at >= 0) entry.handlers.splice(at, 1);
        if (entry.handlers.length === 0 && entries.get(key) === entry) {
          entries.delete(key);
          entry.unsubscribe();
          entry.coalescer.cancel();
        }
      };
    },
  };
}
