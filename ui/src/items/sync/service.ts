// The sync engine's two exchanges with the maker's service: the push of a
// batch of snapshots (halved while the service answers 413, the collections
// going with the first half) and the pull of one page after a cursor, each
// answer checked before the engine reads it.
import { HttpRequestError, type ServiceClient } from "../../service/client";
import type { CollectionSnapshot, ItemSnapshot } from "../../host/item-records";

export interface Rejection {
  id: string;
  reason: string;
}

export interface PushAnswer {
  applied: number;
  stale: string[];
  rejected: Rejection[];
}

export interface PullPage {
  items: ItemSnapshot[];
  collections?: CollectionSnapshot[];
  removedCollections?: string[];
  enterprisePolicy?: unknown;
  next: string;
  hasMore: boolean;
}

export interface SyncCalls {
  push(items: ItemSnapshot[], options: { signal?: AbortSignal; collections: CollectionSnapshot[] }): Promise<PushAnswer>;
  pull(cursor: string, limit: number, options: { signal?: AbortSignal }): Promise<PullPage>;
}

const MALFORMED_PUSH = "Sync push answer is malformed";
const MALFORMED_PULL = "Sync pull answer is malformed";

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isTextList = (value: unknown): value is string[] => Array.isArray(value) && value.every((v) => typeof v === "string");
const isSnapshotList = (value: unknown): value is Array<{ id: string }> =>
  Array.isArray(value) && value.every((v) => isObject(v) && typeof v.id === "string");

function readPushAnswer(value: unknown): PushAnswer {
  if (!isObject(value) || typeof value.applied !== "number" || !isTextList(value.stale) || !Array.isArray(value.rejected)) {
    throw new Error(MALFORMED_PUSH);
  }
  const rejected = value.rejected.map((entry: unknown) => {
    if (!isObject(entry) || typeof entry.id !== "string" || typeof entry.reason !== "string") throw new Error(MALFORMED_PUSH);
    return { id: entry.id, reason: entry.reason };
  });
  return { applied: value.applied, stale: value.stale, rejected };
}

function readPullPage(value: unknown): PullPage {
  if (!isObject(value) || !isSnapshotList(value.items) || typeof value.next !== "string" || typeof value.hasMore !== "boolean") {
    throw new Error(MALFORMED_PULL);
  }
  const optional = (key: string, check: (v: unknown) => boolean) => {
    if (value[key] !== undefined && value[key] !== null && !check(value[key])) throw new Error(MALFORMED_PULL);
  };
  optional("collections", isSnapshotList);
  optional("removedCollections", isTextList);
  return value as unknown as PullPage;
}

export function createSyncCalls(service: Pick<ServiceClient, "get" | "post">): SyncCalls {
  async function push(
    items: ItemSnapshot[],
    { signal, collections }: { signal?: AbortSignal; collections: CollectionSnapshot[] },
  ): Promise<PushAnswer> {
    try {
      const answer = await service.post("sync/push", { json: { items, collections }, ...(signal ? { signal } : {}) });
      return readPushAnswer(answer);
    } catch (error) {
      if (!(error instanceof HttpRequestError) || error.status !== 413 || items.length < 2) throw error;
      const half = Math.ceil(items.length / 2);
      const first = await push(items.slice(0, half), { ...(signal ? { signal } : {}), collections });
      const second = await push(items.slice(half), { ...(signal ? { signal } : {}), collections: [] });
      return {
        applied: first.applied + second.applied,
        stale: [...first.stale, ...second.stale],
        rejected: [...first.rejected, ...second.rejected],
      };
    }
  }

  return {
    push,
    async pull(cursor, limit, { signal }) {
      const answer = await service.get("sync/pull", { searchParams: { since: cursor, limit }, ...(signal ? { signal } : {}) });
      return readPullPage(answer);
    },
  };
}
