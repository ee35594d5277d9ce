// The stand-in's item and revision store behind "sync/push" and "sync/pull":
// one store per account, each record kept with the sequence number of the
// push that stored it, so that a pull reads everything after a cursor (the
// sequence number as text). A push keeps a snapshot only when its revision is
// newer than the one held (else the id comes back as stale); tests script
// which ids are rejected and why, a largest push that is answered 413, a
// delay before every sync answer, and the enterprise policy pulls carry. A
// push answers what it changed, which the service tells the account's
// sockets (index.js).

const PULL_LIMIT = 500;

/**
 * The service's own revisions, of the form every store keeps: the time in
 * milliseconds as 13 digits, a hyphen, a counter as 6 digits (for several in
 * one millisecond), a hyphen and the service's device name; each one newer
 * than the one before.
 */
export function createRevisionClock(device = "standin-service") {
  let last = 0;
  let counter = 0;
  return () => {
    const now = Date.now();
    if (now > last) {
      last = now;
      counter = 0;
    } else {
      counter += 1;
    }
    return `${String(last).padStart(13, "0")}-${String(counter).padStart(6, "0")}-${device}`;
  };
}

/** Revisions are fixed-width texts (13-digit time, 6-digit counter, device), so text order is their order. */
const newer = (a, b) => typeof a === "string" && (typeof b !== "string" || a > b);

function freshAccount() {
  return { seq: 0, items: new Map(), collections: new Map() };
}

export function createSyncStore() {
  const accounts = new Map();
  let settings = { pushLimit: null, reject: {}, delayMs: 0, enterprisePolicy: undefined };

  function account(userId) {
    let found = accounts.get(userId);
    if (!found) accounts.set(userId, (found = freshAccount()));
    return found;
  }

  function keep(records, snapshot, store) {
    const held = records.get(snapshot.id);
    if (held && !newer(snapshot.rev, held.snapshot.rev)) return false;
    store.seq += 1;
    records.set(snapshot.id, { snapshot, seq: store.seq });
    return true;
  }

  return {
    /** Merges the scripted behaviour: {pushLimit, reject: {id: reason}, delayMs, enterprisePolicy}. */
    configure(next = {}) {
      settings = { ...settings, ...next, reject: { ...settings.reject, ...(next.reject ?? {}) } };
    },
    get delayMs() {
      return settings.delayMs ?? 0;
    },
    /** What the account holds, in the order it was stored. */
    records(userId) {
      const store = account(userId);
      const bySeq = (map) => [...map.values()].sort((a, b) => a.seq - b.seq).map((r) => r.snapshot);
      return { cursor: String(store.seq), items: bySeq(store.items), collections: bySeq(store.collections) };
    },
    push(userId, body) {
      if (typeof body !== "object" || body === null || !Array.isArray(body.items) || !Array.isArray(body.collections))
        return { status: 400, json: { error: "A push carries items and collections" } };
      const limit = settings.pushLimit;
      if (typeof limit === "number" && body.items.length > limit) return { status: 413, json: { error: "Payload too large" } };
      const store = account(userId);
      // What the push changed, for the account's change feed.
      const changed = { items: [], deleted: [], collections: 0 };
      for (const collection of body.collections) {
        if (typeof collection?.id === "string" && keep(store.collections, collection, store)) changed.collections += 1;
      }
      let applied = 0;
      const stale = [];
      const rejected = [];
      for (const item of body.items) {
        if (typeof item?.id !== "string") continue;
        const reason = settings.reject[item.id];
        if (reason) rejected.push({ id: item.id, reason });
        else if (keep(store.items, item, store)) {
          applied += 1;
          (item.deletedAt === null || item.deletedAt === undefined ? changed.items : changed.deleted).push(item.id);
        } else stale.push(item.id);
      }
      return { status: 200, json: { applied, stale, rejected }, changed };
    },
    pull(userId, query) {
      const since = query.get("since") ?? "0";
      const limit = Number(query.get("limit") ?? PULL_LIMIT);
      if (!/^\d+$/.test(since)) return { status: 400, json: { error: "Invalid cursor" } };
      if (!Number.isInteger(limit) || limit < 1 || limit > PULL_LIMIT) return { status: 400, json: { error: "Invalid limit" } };
      const store = account(userId);
      const after = Number(since);
      const tagged = [
        ...[...store.items.values()].map((r) => ({ ...r, kind: "items" })),
        ...[...store.collections.values()].map((r) => ({ ...r, kind: "collections" })),
      ]
        .filter((r) => r.seq > after)
        .sort((a, b) => a.seq - b.seq);
      const page = tagged.slice(0, limit);
      const hasMore = tagged.length > page.length;
      const answer = {
        items: page.filter((r) => r.kind === "items").map((r) => r.snapshot),
        collections: page.filter((r) => r.kind === "collections").map((r) => r.snapshot),
        removedCollections: [],
        // Nothing after the cursor: it stays where it is.
        next: String(hasMore ? page[page.length - 1].seq : Math.max(after, store.seq)),
        hasMore,
      };
      if (settings.enterprisePolicy !== undefined) answer.enterprisePolicy = settings.enterprisePolicy;
      return { status: 200, json: answer };
    },
  };
}
