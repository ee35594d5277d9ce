import { describe, expect, it } from "vitest";
import { differsFromScope, filterKey, isActiveFilter, isDefaultOnly, nextPageRequest, scopeBase, type FilterInput } from "./filter";

describe("the canonical filter key", () => {
  it.each<[string, FilterInput, string]>([
    ["nothing", {}, "{}"],
    ["empty fields dropped", { search: "", tags: [], sources: [], types: [], range: {}, collections: [] }, "{}"],
    [
      "every field, in the fixed key order whatever the input order",
      {
        collections: ["b", "a"],
        range: { before: "2026-02-01T00:00:00.000Z", since: "2026-01-01T00:00:00.000Z" },
        collection: "c",
        types: ["image", "text"],
        sources: [{ kind: "origin", id: "https://b.example" }],
        tags: ["z"],
        search: " x ",
      },
      '{"search":" x ","tags":["z"],"sources":[{"kind":"origin","id":"https://b.example"}],"types":["text","image"],' +
        '"range":{"since":"2026-01-01T00:00:00.000Z","before":"2026-02-01T00:00:00.000Z"},"collection":{"id":"c"},' +
        '"collections":[{"id":"a"},{"id":"b"}]}',
    ],
    // UTF-16 code units: "Z" (0x5A) < "a" (0x61) < "é" (0xE9) < "😀" (0xD83D...) < "ｱ" (0xFF71).
    ["tags by code units, duplicates once", { tags: ["ｱ", "é", "a", "😀", "Z", "a"] }, '{"tags":["Z","a","é","😀","ｱ"]}'],
    [
      "sources by kind:id, duplicates once",
      { sources: [{ kind: "origin", id: "x" }, { kind: "app", id: "z" }, { kind: "app", id: "b" }, { kind: "app", id: "z" }] },
      '{"sources":[{"kind":"app","id":"b"},{"kind":"app","id":"z"},{"kind":"origin","id":"x"}]}',
    ],
    ["types in their order, unknown ones dropped", { types: ["rich_content", "video", "files", "code", "code"] }, '{"types":["code","files","rich_content"]}'],
    ["a range with one bound", { range: { since: null, before: "2026-01-01T00:00:00.000Z" } }, '{"range":{"before":"2026-01-01T00:00:00.000Z"}}'],
    ["one listed collection becomes the collection", { collections: [{ id: "k" }, "k"] }, '{"collection":{"id":"k"}}'],
    ["several collections stay a list", { collections: ["k", { id: "default" }] }, '{"collections":[{"id":"default"},{"id":"k"}]}'],
    ["a collection and one listed: both sent", { collection: { id: "c" }, collections: ["k"] }, '{"collection":{"id":"c"},"collections":[{"id":"k"}]}'],
  ])("%s", (_name, input, key) => {
    expect(filterKey(input)).toBe(key);
  });

  it("gives the same text for the same filter written differently", () => {
    const a = filterKey({ tags: ["b", "a"], types: ["link", "text"], collections: ["x"] });
    const b = filterKey({ collection: "x", types: ["text", "link", "link"], tags: ["a", "b", "a"], search: "" });
    expect(a).toBe(b);
  });
});

describe("filter and scope", () => {
  it.each<[string, FilterInput, boolean, boolean, string, boolean]>([
    // name, filter, active, default-only, scope base, differs from scope
    ["empty", {}, false, false, "{}", false],
    ["the Inbox", { collection: "default" }, true, true, '{"collection":{"id":"default"}}', false],
    ["the Inbox with a search", { collection: "default", search: "a" }, true, false, '{"collection":{"id":"default"}}', true],
    ["two collections", { collections: ["a", "b"] }, true, false, '{"collections":[{"id":"a"},{"id":"b"}]}', false],
    ["a tag alone", { tags: ["t"] }, true, false, "{}", true],
  ])("%s", (_name, filter, active, defaultOnly, base, differs) => {
    expect(isActiveFilter(filter)).toBe(active);
    expect(isDefaultOnly(filter)).toBe(defaultOnly);
    expect(JSON.stringify(scopeBase(filter))).toBe(base);
    expect(differsFromScope(filter)).toBe(differs);
  });
});

describe("the next page request", () => {
  it.each([
    ["a cursor", { nextCursor: "abc", pagesCount: 9 }, 0, { cursor: "abc" }],
    ["the last page by cursor", { nextCursor: null, pagesCount: 9 }, 0, null],
    ["by page number: the second page", { pagesCount: 3 }, 0, { page: 2 }],
    ["by page number: the third page", { pagesCount: 3 }, 1, { page: 3 }],
    ["by page number: none after the last", { pagesCount: 3 }, 2, null],
    ["no cursor key and no count", { pagesCount: null }, 0, null],
  ])("%s", (_name, page, index, request) => {
    expect(nextPageRequest(page as never, index)).toEqual(request);
  });
});
