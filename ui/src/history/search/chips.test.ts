import { describe, expect, it, vi } from "vitest";
import { canonicalFilter, type ItemsFilter } from "../../items/filter";
import { withoutFilterPart } from "../../items/view-state";
import { chosenOptionIds, filterChips, hiddenChipCount, optionDisabled, sourceFromOptionId, toggleOption } from "./chips";
import { rangeLabel } from "./range-label";

const labels = {
  rangeLabel: () => "the range",
  sourceOption: (id: string) => (id === "app:com.editor" ? { id, label: "Editor", count: 3, iconPng: "data:image/png;base64,AA==" } : undefined),
};

describe("the chips", () => {
  it("come in the bar's order with their labels, and removing each takes out exactly its part", () => {
    const filter = canonicalFilter({
      search: "report",
      types: ["image", "code"],
      sources: [{ kind: "origin", id: "mcp" }, { kind: "app", id: "com.editor" }],
      tags: ["urgent", "draft"],
      range: { since: "2026-01-01T00:00:00.000Z" },
      collections: ["work", "home"],
    });
    const chips = filterChips(filter, labels);
    expect(chips.map((c) => [c.kind, c.label])).toEqual([
      ["collections", "2 collections"],
      ["range", "the range"],
      ["tag", "draft"],
      ["tag", "urgent"],
      ["source", "Editor"],
      ["source", "origin:mcp"],
      ["type", "Code"],
      ["type", "Image"],
    ]);
    expect(chips.find((c) => c.label === "Editor")?.iconPng).toBe("data:image/png;base64,AA==");
    const after = (label: string) => {
      const chip = chips.find((c) => c.label === label)!;
      return withoutFilterPart(filter, chip.dimension, chip.value);
    };
    expect(after("2 collections")).toEqual(canonicalFilter({ ...filter, collections: [] }));
    expect(after("urgent").tags).toEqual(["draft"]);
    expect(after("origin:mcp").sources).toEqual([{ kind: "app", id: "com.editor" }]);
    expect(after("Code").types).toEqual(["image"]);
    expect(after("the range").range).toBeUndefined();
  });

  it.each<[string, ItemsFilter, string[]]>([
    ["one collection is a scope, not a chip", { collection: { id: "work" } }, []],
    ["a search alone makes no chip", { search: "x" }, []],
    ["one collection with a tag", { collection: { id: "work" }, tags: ["a"] }, ["a"]],
  ])("%s", (_name, filter, expected) => {
    expect(filterChips(filter, labels).map((c) => c.label)).toEqual(expected);
  });

  it("count as hidden from the visible height less one pixel", () => {
    // 84 still starts inside an 86 px list; 85 does not.
    expect(hiddenChipCount([0, 0, 28, 56, 84, 85, 112], 86)).toBe(2);
    expect(hiddenChipCount([0, 28], 86)).toBe(0);
  });
});

describe("the range label", () => {
  const at = (y: number, mo: number, d: number, h: number, mi = 0) => new Date(y, mo - 1, d, h, mi).toISOString();
  it.each<[string, { since?: string; before?: string }, string]>([
    ["one day", { since: at(2026, 3, 5, 9, 4), before: at(2026, 3, 5, 15, 30) }, "Mar 5, 9:04 AM – 3:30 PM"],
    ["one month, both afternoons", { since: at(2026, 3, 5, 13), before: at(2026, 3, 9, 15, 30) }, "Mar 5, 1:00 – 9, 3:30 PM"],
    ["one month, morning to afternoon", { since: at(2026, 3, 5, 9), before: at(2026, 3, 9, 15, 30) }, "Mar 5, 9:00 AM – 9, 3:30 PM"],
    ["two months", { since: at(2026, 2, 5, 9), before: at(2026, 3, 9, 15, 30) }, "Feb 5, 9:00 AM – Mar 9, 3:30 PM"],
    ["two years", { since: at(2025, 12, 31, 9), before: at(2026, 1, 2, 15, 30) }, "Dec 31, 2025, 9:00 AM – Jan 2, 2026, 3:30 PM"],
    ["only a start", { since: at(2026, 3, 5, 9) }, "Mar 5, 9:00 AM – Now"],
    ["only an end", { before: at(2026, 3, 5, 9) }, "Until Mar 5, 9:00 AM"],
  ])("%s", (_name, range, expected) => {
    // The locale writes a narrow space before the day period.
    expect(rangeLabel(range).replace(/[\u202f\u2009]/g, " ")).toBe(expected);
  });
});

describe("the limits and the option toggles", () => {
  const tags = (n: number) => Array.from({ length: n }, (_, i) => `tag${String(i).padStart(2, "0")}`);
  const state = (filter: ItemsFilter) => ({
    filter,
    addTag: vi.fn(),
    addSource: vi.fn(),
    addType: vi.fn(),
    remove: vi.fn(),
  });

  it("with 20 tags chosen the 21st is disabled and refused, a chosen one can still be taken back", () => {
    const s = state({ tags: tags(20) });
    const chosen = chosenOptionIds(s.filter, "tags");
    expect(optionDisabled(chosen, "tags", "tag20")).toBe(true);
    expect(optionDisabled(chosen, "tags", "tag05")).toBe(false);
    expect(optionDisabled(chosenOptionIds({ tags: tags(19) }, "tags"), "tags", "tag20")).toBe(false);
    toggleOption(s, "tags", "tag20");
    expect(s.addTag).not.toHaveBeenCalled();
    toggleOption(s, "tags", "tag05");
    expect(s.remove).toHaveBeenCalledWith({ dimension: "tags", value: "tag05" });
  });

  it("sources have the same limit, counted by kind and id; types have none", () => {
    const sources = Array.from({ length: 20 }, (_, i) => ({ kind: "app", id: `app${i}` }));
    const chosen = chosenOptionIds({ sources }, "sources");
    expect(optionDisabled(chosen, "sources", "app:app20")).toBe(true);
    expect(optionDisabled(chosen, "sources", "app:app3")).toBe(false);
    expect(optionDisabled(["text", "code", "image", "link", "files"], "types", "rich_content")).toBe(false);
  });

  it.each<[string, { kind: string; id: string } | null]>([
    ["app:com.example:main", { kind: "app", id: "com.example:main" }],
    ["origin:clipboard", { kind: "origin", id: "clipboard" }],
    ["site:example.com", null],
    ["nocolon", null],
  ])("the source option %j", (id, expected) => {
    expect(sourceFromOptionId(id)).toEqual(expected);
    const s = state({});
    toggleOption(s, "sources", id);
    if (expected) expect(s.addSource).toHaveBeenCalledWith(expected);
    else expect(s.addSource).not.toHaveBeenCalled();
  });

  it("an unknown type is no option to choose", () => {
    const s = state({});
    toggleOption(s, "types", "video");
    toggleOption(s, "types", "link");
    expect(s.addType.mock.calls).toEqual([["link"]]);
  });
});
