// The push and pull calls against the stand-in service over real HTTP: the
// 413 halving with the collections in the first half, the answers summed,
// a single item's 413 failing, and malformed answers refused.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type HttpLogEntry, type Standin } from "../../../../tools/service-standin/index.js";
import { createServiceClient, HttpRequestError } from "../../service/client";
import { createSyncCalls, type SyncCalls } from "./service";

let standin: Standin;
let calls: SyncCalls;
beforeAll(async () => {
  standin = await startStandin();
  calls = createSyncCalls(createServiceClient({ baseURL: standin.url, getToken: () => DEFAULT_TOKEN }));
});
afterAll(() => standin.close());
beforeEach(() => standin.reset());

const rev = (n: number) => `${String(n).padStart(13, "0")}-000000-device`;
const items = (count: number) => Array.from({ length: count }, (_, i) => ({ id: `item-${i}`, rev: rev(i + 1) }));
const pushedBatches = () =>
  (standin.log({ path: "/api/sync/push" }) as HttpLogEntry[]).map((entry) => {
    const body = entry.json as { items: Array<{ id: string }>; collections: Array<{ id: string }> };
    return [body.items.length, body.collections.map((c) => c.id)];
  });

describe("push", () => {
  it("halves a batch the service answers 413 until it fits, the collections going with each first half", async () => {
    standin.sync({ pushLimit: 2, reject: { "item-4": "too_large" } });
    const answer = await calls.push(items(5), { collections: [{ id: "col", rev: rev(9) }] });
    // 5 → 3 (with the collections) → 2 + 1, then the second half's 2.
    expect(pushedBatches()).toEqual([
      [5, ["col"]],
      [3, ["col"]],
      [2, ["col"]],
      [1, []],
      [2, []],
    ]);
    expect(answer).toEqual({ applied: 4, stale: [], rejected: [{ id: "item-4", reason: "too_large" }] });
    expect(standin.syncRecords().collections.map((c) => c.id)).toEqual(["col"]);
  });

  it.each([
    ["a 413 for one item", () => standin.sync({ pushLimit: 0 }), 1, 413],
    ["a 403", () => standin.script({ method: "POST", path: "/api/sync/push", status: 403, json: { error: "Forbidden" } }), 4, 403],
  ])("fails on %s", async (_name, arrange, count, status) => {
    arrange();
    const failure = calls.push(items(count), { collections: [] });
    await expect(failure).rejects.toBeInstanceOf(HttpRequestError);
    await expect(failure).rejects.toMatchObject({ status });
    expect(pushedBatches()).toHaveLength(1);
  });

  it("refuses an answer that is not a push answer", async () => {
    standin.script({ method: "POST", path: "/api/sync/push", json: { applied: 1, stale: [], rejected: [{ id: 3 }] } });
    await expect(calls.push(items(1), { collections: [] })).rejects.toThrow("Sync push answer is malformed");
  });
});

describe("pull", () => {
  it("reads one page after the cursor with the limit, and refuses a malformed page", async () => {
    await calls.push(items(3), { collections: [] });
    expect(await calls.pull("1", 500, {})).toMatchObject({ items: [{ id: "item-1" }, { id: "item-2" }], next: "3", hasMore: false });
    expect((standin.log({ path: "/api/sync/pull" }) as HttpLogEntry[])[0]!.query).toEqual({ since: "1", limit: "500" });
    standin.script({ method: "GET", path: "/api/sync/pull", json: { items: [], next: 4, hasMore: false } });
    await expect(calls.pull("0", 500, {})).rejects.toThrow("Sync pull answer is malformed");
  });
});
