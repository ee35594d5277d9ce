// The query factories' keys against a real query cache: what each prefix
// and each exact key reads again (and what it leaves alone), and that no
// key is spelled out anywhere but in the factories.
import { QueryClient, type QueryFilters } from "@tanstack/react-query";
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import type { ItemStore, TagStore } from "../store";
import { rereadTotals } from "../view-state";
import * as collectionQueries from "./collections";
import * as itemQueries from "./items";
import * as tagQueries from "./tags";

// Only the keys are used: nothing is read.
const store = {} as ItemStore;
const tags = {} as TagStore;
const search = { search: "copy" };

/** One cache entry under every factory, for two scopes. */
const ENTRIES = {
  "list a": itemQueries.list(store, "a", {}).queryKey,
  "list a search": itemQueries.list(store, "a", search).queryKey,
  "list b": itemQueries.list(store, "b", {}).queryKey,
  "total a": itemQueries.total(store, "a", {}).queryKey,
  "total a search": itemQueries.total(store, "a", search).queryKey,
  "total b": itemQueries.total(store, "b", {}).queryKey,
  "earliest a": itemQueries.earliest(store, "a").queryKey,
  "earliest b": itemQueries.earliest(store, "b").queryKey,
  "hidden a": itemQueries.hiddenArrivals(store, "a", search, null, 7).queryKey,
  "options a": itemQueries.filterOptions(store, "a", { dimension: "tags", collections: ["c2", { id: "c1" }] }).queryKey,
  "item x": itemQueries.item(store, "x", 0).queryKey,
  "collections a": collectionQueries.list(store, "a").queryKey,
  "collections b": collectionQueries.list(store, "b").queryKey,
  tags: tagQueries.list(tags).queryKey,
};
type Entry = keyof typeof ENTRIES;

function filledCache(): QueryClient {
  const client = new QueryClient();
  for (const key of Object.values(ENTRIES)) client.setQueryData(key, 1);
  return client;
}

const invalidated = (client: QueryClient) =>
  (Object.keys(ENTRIES) as Entry[]).filter((name) => client.getQueryState(ENTRIES[name])?.isInvalidated);

describe("what a re-read reaches", () => {
  it.each<[string, (client: QueryClient) => Promise<void>, Entry[]]>([
    ["every total of a scope", (c) => rereadTotals(c, "a"), ["total a", "total a search"]],
    ["every entry of a scope", (c) => c.invalidateQueries({ queryKey: itemQueries.prefix("a") }), ["list a", "list a search", "total a", "total a search", "earliest a", "hidden a", "options a"]],
    ["the list under one filter", (c) => c.invalidateQueries({ queryKey: itemQueries.listKey("a", "{}"), exact: true }), ["list a"]],
    ["the earliest date", (c) => c.invalidateQueries({ queryKey: ENTRIES["earliest a"], exact: true }), ["earliest a"]],
    ["a scope's collections", (c) => c.invalidateQueries({ queryKey: collectionQueries.prefix("a"), exact: true }), ["collections a"]],
    ["the tags", (c) => c.invalidateQueries({ queryKey: tagQueries.prefix(), exact: true }), ["tags"]],
  ])("%s", async (_name, reread, expected) => {
    const client = filledCache();
    await reread(client);
    expect(invalidated(client)).toEqual(expected);
  });

  it("keys a scope of several collections by their ids, of one collection by its id", () => {
    const client = filledCache();
    const same: QueryFilters = { queryKey: itemQueries.filterOptions(store, "a", { dimension: "tags", collections: ["c2", "c1"] }).queryKey, exact: true };
    expect(client.getQueryCache().findAll(same)).toHaveLength(1);
    const one = itemQueries.filterOptions(store, "a", { dimension: "tags", collection: { id: "c1" }, collections: ["c2"] }).queryKey;
    expect(one).toEqual(["items", "a", "filter-options", "tags", "c1", "", []]);
  });
});

describe("the keys' one home", () => {
  const home = __dirname;
  const ui = join(home, "..", "..", "..");
  function sources(folder: string): string[] {
    return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) return path === home ? [] : sources(path);
      return /\.(ts|tsx|mjs)$/.test(entry.name) ? [path] : [];
    });
  }

  it("no cache key is written out as a literal outside the factories", () => {
    const spelled = ["src", "browser", "program", "test"]
      .flatMap((folder) => sources(join(ui, folder)))
      .filter((path) => /queryKey:\s*\[/.test(readFileSync(path, "utf8")))
      .map((path) => relative(ui, path));
    expect(spelled).toEqual([]);
  });
});
