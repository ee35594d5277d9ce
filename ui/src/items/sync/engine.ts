// The sync engine of one account: binds the local store to the account (or
// stops in "accountMismatch" when another one holds it), then runs passes (a
// push of this device's changes from the watermark in pages of 200, then a
// pull from the cursor in pages of 500) at start, every 60 s, 500 ms after a
// local or remote change, when the network comes back and when the window
// is shown again. Passes never overlap: one run loop, and a named lock across
// windows. Every step after an await checks that the engine still runs in
// the same generation, so a stop, reset or account switch keeps an older
// pass from writing sync state.
import { HttpRequestError, NetworkError } from "../../service/client";
import type { CollectionSnapshot, ItemSnapshot, RejectedSyncInput, RejectedSyncItem } from "../../host/item-records";
import type { ItemsClient } from "../client";
import type { ItemsChange } from "../changes";
import type { AssetHooks } from "./assets";
import type { Rejection, SyncCalls } from "./service";

export type SyncState = "idle" | "syncing" | "offline" | "error" | "signedOut" | "accountMismatch";

export interface SyncStatus {
  state: SyncState;
  /** Milliseconds of the last successful pass, or null. */
  lastSyncedAt: number | null;
  /** The message of the last failure since the last success, or null. */
  lastError: string | null;
}

export const PUSH_PAGE = 200;
export const PULL_PAGE = 500;
export const PERIOD_MS = 60_000;
export const CHANGE_DELAY_MS = 500;
export const LOCK_NAME = "tessaron-items-sync";
export const MAX_RETRY_MS = 300_000;

export const CORRUPT_CLEANUP = "Corrupt pending asset cleanup state";
export const UNSENT_COLLECTIONS = "This device has collections that were never sent. Delete them before replacing this device's items.";

const REASONS = new Set(["forbidden", "too_large", "invalid", "unsynced"]);

/** The retry delay before the n-th consecutive failure's retry, before the jitter. */
export function retryDelay(failures: number): number {
  return Math.min(MAX_RETRY_MS, 1000 * 2 ** (failures - 1));
}

/** A failure of the asset step of a push. */
export class AssetHookError extends Error {
  override readonly name = "AssetHookError";
  readonly original: unknown;

  constructor(original: unknown) {
    super(original instanceof Error ? original.message : String(original));
    this.original = original;
  }
}

/** A switch refused because it would drop what was never sent. */
export class SwitchRefusedError extends Error {
  override readonly name = "SwitchRefusedError";
}

type FailureKind = "offline" | "error" | "signedOut";

function isNetworkFailure(error: unknown): boolean {
  return error instanceof NetworkError || (error instanceof Error && error.name === "NetworkError");
}

export function classifyFailure(error: unknown): FailureKind {
  if (error instanceof AssetHookError) return isNetworkFailure(error.original) ? "offline" : "error";
  const status = error instanceof HttpRequestError ? error.status : (error as { status?: unknown } | null)?.status;
  if (status === 401 || status === 403) return "signedOut";
  if (typeof status === "number") return "error";
  if (isNetworkFailure(error)) return "offline";
  return "error";
}

export type SyncStore = ItemsClient["syncStore"];
export type Lock = <T>(name: string, signal: AbortSignal, run: () => Promise<T>) => Promise<T>;

export interface SyncEnvironment {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
  random(): number;
  /** Calls the listener whenever the network comes back. */
  onOnline(listener: () => void): () => void;
  /** Calls the listener whenever the window becomes visible. */
  onVisible(listener: () => void): () => void;
  /** The exclusive named lock across windows, when the platform offers one. */
  lock?: Lock;
}

export interface SyncEngineOptions {
  userId: string;
  store: SyncStore;
  /** The items change subscription ("items_changed"). */
  changes: { subscribe(listener: (change: ItemsChange) => void): () => void };
  /** Changes made elsewhere (the service's change feed), when configured. */
  remote?: { subscribe(listener: () => void): () => void };
  calls: SyncCalls;
  assets: AssetHooks;
  /** The ids of every item in the local history, whose folders go when a switch empties it. */
  historyItemIds?: () => Promise<string[]>;
  env: SyncEnvironment;
  log?: Pick<Console, "warn" | "error">;
}

export interface SyncEngine {
  readonly userId: string;
  start(): Promise<void>;
  stop(): void;
  stopAndWait(): Promise<void>;
  syncNow(): Promise<void>;
  /** The current status; the same object until it changes. */
  getStatus(): SyncStatus;
  subscribe(listener: (status: SyncStatus) => void): () => void;
  /** Only in "accountMismatch": keeps the unsent items as recovery rows, empties the history, binds this account. */
  switchAccount(): Promise<void>;
  /**
   * Whether a change made at or after `since` reached the service: a pass
   * succeeded after it, the engine is idle, and the item (when named) is
   * not among the recovery rows of refused items.
   */
  syncedSince(since: number, itemId?: string): Promise<boolean>;
}

class Cancelled extends Error {}

/** The web platform's environment: timers, the clock, online and visibility events, the Web Locks API. */
export function browserEnvironment(win: Window = window, doc: Document = document): SyncEnvironment {
  const locks = (win.navigator as Navigator & { locks?: LockManager }).locks;
  return {
    setTimeout: (run, ms) => win.setTimeout(run, ms),
    clearTimeout: (handle) => win.clearTimeout(handle as number),
    now: () => Date.now(),
    random: () => Math.random(),
    onOnline(listener) {
      win.addEventListener("online", listener);
      return () => win.removeEventListener("online", listener);
    },
    onVisible(listener) {
      const changed = () => {
        if (doc.visibilityState !== "hidden") listener();
      };
      doc.addEventListener("visibilitychange", changed);
      return () => doc.removeEventListener("visibilitychange", changed);
    },
    ...(locks?.request
      ? { lock: <T>(name: string, signal: AbortSignal, run: () => Promise<T>) => locks.request(name, { mode: "exclusive", signal }, run) as Promise<T> }
      : {}),
  };
}

export function createSyncEngine(options: SyncEngineOptions): SyncEngine {
  const { userId, store, calls, assets, env } = options;
  const log = options.log ?? console;
  let status: SyncStatus = { state: "idle", lastSyncedAt: null, lastError: null };
  const listeners = new Set<(status: SyncStatus) => void>();
  let generation = 0;
  let running = false;
  let starting = false;
  let applying = 0;
  let failures = 0;
  let subscriptions: Array<() => void> = [];
  let soonTimer: unknown = null;
  let retryTimer: unknown = null;
  let periodicTimer: unknown = null;
  let pass: AbortController | null = null;
  let loop: Promise<void> | null = null;
  let again = false;
  const inFlight = new Set<Promise<unknown>>();

  function track<T>(work: Promise<T>): Promise<T> {
    inFlight.add(work);
    const settle = () => inFlight.delete(work);
    work.then(settle, settle);
    return work;
  }

  function setStatus(next: Partial<SyncStatus>): void {
    status = { ...status, ...next };
    for (const listener of [...listeners]) {
      try {
        listener(status);
      } catch (error) {
        log.error("sync: a status listener failed", error);
      }
    }
  }

  const clear = (timer: unknown) => {
    if (timer !== null) env.clearTimeout(timer);
  };
  function cancelRetry(): void {
    clear(retryTimer);
    retryTimer = null;
  }

  // -------------------------------------------------------------------------
  // Triggers and the run loop

  function requestPass(): Promise<void> {
    if (!running) return Promise.resolve();
    cancelRetry();
    if (loop) {
      again = true;
      return loop;
    }
    loop = track(
      (async () => {
        try {
          do {
            again = false;
            await runPass(generation);
          } while (again && running);
        } finally {
          loop = null;
        }
      })(),
    );
    return loop;
  }

  function runSoon(): void {
    clear(soonTimer);
    soonTimer = env.setTimeout(() => {
      soonTimer = null;
      void requestPass();
    }, CHANGE_DELAY_MS);
  }

  function armPeriodic(): void {
    periodicTimer = env.setTimeout(() => {
      periodicTimer = null;
      if (!running) return;
      armPeriodic();
      void requestPass();
    }, PERIOD_MS);
  }

  function scheduleRetry(): void {
    cancelRetry();
    const delay = retryDelay(failures);
    retryTimer = env.setTimeout(() => {
      retryTimer = null;
      void requestPass();
    }, delay / 2 + env.random() * (delay / 2));
  }

  function begin(gen: number): void {
    if (gen !== generation) return;
    running = true;
    subscriptions = [
      options.changes.subscribe(() => {
        if (applying === 0) runSoon();
      }),
      env.onOnline(() => void requestPass()),
      ...(options.remote ? [options.remote.subscribe(() => runSoon())] : []),
      env.onVisible(() => void requestPass()),
    ];
    armPeriodic();
    void requestPass();
  }

  // -------------------------------------------------------------------------
  // One pass

  function live(gen: number, signal?: AbortSignal): boolean {
    return running && gen === generation && !(signal?.aborted ?? false);
  }

  async function runPass(gen: number): Promise<void> {
    if (!live(gen)) return;
    const controller = new AbortController();
    pass = controller;
    const { signal } = controller;
    const check = () => {
      if (!live(gen, signal)) throw new Cancelled();
    };
    setStatus({ state: "syncing" });
    try {
      const work = async () => {
        await pushAll(check, signal);
        check();
        await pullAll(check, signal);
      };
      if (env.lock) await env.lock(LOCK_NAME, signal, work);
      else await work();
      if (!live(gen, signal)) return;
      failures = 0;
      cancelRetry();
      setStatus({ state: "idle", lastSyncedAt: env.now(), lastError: null });
    } catch (error) {
      if (!live(gen, signal)) return;
      const kind = classifyFailure(error);
      const message = error instanceof Error ? error.message : String(error);
      log.warn("sync run failed", { kind, message });
      if (kind === "signedOut") {
        setStatus({ state: "signedOut", lastError: message });
        halt();
        return;
      }
      failures += 1;
      setStatus({ state: kind, lastError: message });
      scheduleRetry();
    } finally {
      if (pass === controller) pass = null;
    }
  }

  async function pushAll(check: () => void, signal: AbortSignal): Promise<void> {
    let watermark = await store.getSyncState("pushWatermark");
    check();
    for (;;) {
      const page = await store.changesSince(watermark, PUSH_PAGE);
      check();
      const count = page.items.length + page.collections.length;
      if (count > 0) await pushBatch(page.items, page.collections, check, signal);
      check();
      await store.setSyncState("pushWatermark", page.next);
      if (count < PUSH_PAGE) return;
      watermark = page.next;
      check();
    }
  }

  async function pushBatch(
    items: ItemSnapshot[],
    collections: CollectionSnapshot[],
    check: () => void,
    signal: AbortSignal,
  ): Promise<void> {
    // Items whose assets could not be uploaded for good are not sent; they become recovery rows below.
    let refused: Rejection[] = [];
    if (items.length > 0) {
      try {
        ({ refused } = await assets.prepare(items, signal));
      } catch (error) {
        throw new AssetHookError(error);
      }
      check();
    }
    const leftOut = new Set(refused.map((entry) => entry.id));
    const sending = items.filter((item) => !leftOut.has(item.id));
    const answer =
      sending.length + collections.length > 0
        ? await calls.push(sending, { signal, collections })
        : { applied: 0, stale: [], rejected: [] };
    check();
    const previous = await store.listRejected();
    check();
    const pushed = new Map(items.map((item) => [item.id, item]));
    const rejected = [...refused, ...answer.rejected.filter((entry) => !leftOut.has(entry.id))]
      .filter((entry) => pushed.has(entry.id))
      .map((entry) => ({ item: pushed.get(entry.id)!, reason: REASONS.has(entry.reason) ? entry.reason : "invalid" }));
    if (rejected.length > 0) {
      await recordRecovery(
        rejected.map((entry) => entry.item),
        previous,
        (item) => rejected.find((entry) => entry.item === item)!.reason,
        userId,
      );
      check();
    }
    const notAccepted = new Set([...rejected.map((entry) => entry.item.id), ...answer.stale]);
    const accepted = items.map((item) => item.id).filter((id) => !notAccepted.has(id));
    if (accepted.length > 0) {
      await store.discardRejected(accepted, userId);
      check();
    }
    const current = await store.listRejected();
    check();
    const referenced = new Set(current.map((row) => row.assetItemId).filter((id) => typeof id === "string"));
    const orphaned = previous.filter((row) => typeof row.assetItemId === "string" && !referenced.has(row.assetItemId));
    if (orphaned.length > 0) await assets.discardRejected(orphaned);
    for (const entry of rejected) {
      if (!leftOut.has(entry.item.id)) log.warn("item rejected by server", { id: entry.item.id, reason: entry.reason });
    }
  }

  /** Keeps copies of the items' files and records them as recovery rows of `owner`. */
  async function recordRecovery(
    items: ItemSnapshot[],
    previous: RejectedSyncItem[],
    reasonOf: (item: ItemSnapshot) => string,
    owner: string,
  ): Promise<void> {
    const copies = await assets.preserveRejected(owner, items);
    const earlier = new Map(previous.map((row) => [(row.item as { id?: unknown } | undefined)?.id, row.assetItemId]));
    const recordedAt = env.now();
    const entries: RejectedSyncInput[] = items.map((item) => {
      const assetItemId = copies.get(item.id) ?? earlier.get(item.id);
      return { item, reason: reasonOf(item), recordedAt, ...(typeof assetItemId === "string" ? { assetItemId } : {}) };
    });
    await store.recordRejected(entries);
  }

  async function pullAll(check: () => void, signal: AbortSignal): Promise<void> {
    // The store merges what a page deletes into the pending cleanup: an
    // unreadable one is found (and dropped) before the first page.
    await pendingCleanup();
    check();
    let cursor = await store.getSyncState("pullCursor");
    check();
    for (;;) {
      const page = await calls.pull(cursor ?? "0", PULL_PAGE, { signal });
      check();
      if (page.enterprisePolicy !== undefined && page.enterprisePolicy !== null) {
        await store.setSyncState("enterprisePolicy", JSON.stringify(page.enterprisePolicy));
        check();
      }
      applying += 1;
      try {
        await store.applyRemote(page.items, page.collections ?? [], page.removedCollections ?? []);
        await cleanUpAssets();
      } finally {
        applying -= 1;
      }
      check();
      await store.setSyncState("pullCursor", page.next);
      if (!page.hasMore) return;
      cursor = page.next;
      check();
    }
  }

  /**
   * The item ids whose kept files await removal (none without the key). A
   * value of another shape can never be read: it is dropped, with a warning,
   * and the pass fails, so that the next one (and the store's remote apply,
   * which refuses to merge into it) finds the key absent.
   */
  async function pendingCleanup(): Promise<string[] | null> {
    const text = await store.getSyncState("pendingAssetCleanup");
    if (text === null) return null;
    let ids: unknown;
    try {
      ids = JSON.parse(text);
    } catch {
      ids = undefined;
    }
    if (Array.isArray(ids) && ids.every((id) => typeof id === "string")) return ids as string[];
    log.warn("sync: a corrupt pending asset cleanup state was dropped", { value: text });
    await store.setSyncState("pendingAssetCleanup", null);
    throw new Error(CORRUPT_CLEANUP);
  }

  async function cleanUpAssets(): Promise<void> {
    const ids = await pendingCleanup();
    if (ids === null) return;
    if (ids.length > 0) await assets.removeItems(ids);
    await store.setSyncState("pendingAssetCleanup", null);
  }

  // -------------------------------------------------------------------------
  // Start, stop and the account switch

  /** Stops where the engine stands: a new generation, no triggers, the running pass cancelled. */
  function halt(): void {
    generation += 1;
    running = false;
    starting = false;
    for (const off of subscriptions) off();
    subscriptions = [];
    for (const timer of [soonTimer, retryTimer, periodicTimer]) clear(timer);
    soonTimer = retryTimer = periodicTimer = null;
    pass?.abort();
  }

  async function bind(gen: number): Promise<void> {
    const bound = await store.getSyncState("boundUserId");
    if (gen !== generation) return;
    if (bound === null) {
      await store.setSyncState("boundUserId", userId);
      if (gen !== generation) return;
      // The whole local history is pushed to the new account.
      await store.setSyncState("pushWatermark", null);
      if (gen !== generation) return;
    } else if (bound !== userId) {
      starting = false;
      setStatus({ state: "accountMismatch" });
      return;
    }
    starting = false;
    begin(gen);
  }

  async function start(): Promise<void> {
    if (running || starting) return;
    starting = true;
    const gen = ++generation;
    try {
      await track(bind(gen));
    } catch (error) {
      if (gen !== generation) return;
      starting = false;
      const message = error instanceof Error ? error.message : String(error);
      log.warn("sync run failed", { kind: "error", message });
      failures += 1;
      setStatus({ state: "error", lastError: message });
      const delay = retryDelay(failures);
      retryTimer = env.setTimeout(() => {
        retryTimer = null;
        if (gen === generation) void start();
      }, delay / 2 + env.random() * (delay / 2));
    }
  }

  function stop(): void {
    halt();
    cancelRetry();
    if (status.state === "syncing") setStatus({ state: "idle" });
  }

  async function switchAccount(): Promise<void> {
    if (status.state !== "accountMismatch" || running || starting) return;
    starting = true;
    const gen = generation;
    const work = (async () => {
      const changed = () => gen !== generation;
      const old = await store.getSyncState("boundUserId");
      if (changed()) return;
      if (old !== null) {
        const previous = await store.listRejected();
        if (changed()) return;
        const items: ItemSnapshot[] = [];
        const collections: CollectionSnapshot[] = [];
        let watermark = await store.getSyncState("pushWatermark");
        for (;;) {
          if (changed()) return;
          const page = await store.changesSince(watermark, PUSH_PAGE);
          items.push(...page.items);
          collections.push(...page.collections);
          if (page.items.length + page.collections.length < PUSH_PAGE) break;
          watermark = page.next;
        }
        if (changed()) return;
        // A collection the old account never received would be lost with the reset.
        if (collections.some((collection) => collection.deletedAt === undefined || collection.deletedAt === null)) {
          throw new SwitchRefusedError(UNSENT_COLLECTIONS);
        }
        if (items.length > 0) await recordRecovery(items, previous, () => "unsynced", old);
      }
      if (changed()) return;
      await cleanUpAssets();
      if (changed()) return;
      // The store's reset leaves files alone: the emptied history's folders go, the recovery copies stay.
      const emptied = (await options.historyItemIds?.()) ?? [];
      const kept = new Set((await store.listRejected()).map((row) => row.assetItemId));
      if (changed()) return;
      await store.resetAll(true);
      if (changed()) return;
      const gone = emptied.filter((id) => !kept.has(id));
      if (gone.length > 0) await assets.removeItems(gone);
      if (changed()) return;
      await store.setSyncState("boundUserId", userId);
      if (changed()) return;
      await store.setSyncState("pushWatermark", null);
      if (changed()) return;
      starting = false;
      failures = 0;
      setStatus({ state: "idle", lastError: null });
      begin(gen);
    })();
    try {
      await track(work);
    } finally {
      if (gen === generation) starting = false;
    }
  }

  return {
    userId,
    start,
    stop,
    async stopAndWait() {
      stop();
      while (inFlight.size > 0) await Promise.allSettled([...inFlight]);
    },
    syncNow: () => requestPass(),
    getStatus: () => status,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    switchAccount,
    async syncedSince(since, itemId) {
      const { state, lastSyncedAt } = status;
      if (state !== "idle" || lastSyncedAt === null || lastSyncedAt < since) return false;
      if (itemId === undefined) return true;
      const rows = await store.listRejected();
      return !rows.some((row) => (row.item as { id?: unknown } | undefined)?.id === itemId);
    },
  };
}
