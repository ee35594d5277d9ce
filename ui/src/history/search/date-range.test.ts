import { describe, expect, it } from "vitest";
import { choosePreset, draftFromRange, draftOutcome, editField, localText, parseLocal, presetStart } from "./date-range";

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();

describe("parsing a field as local time", () => {
  it.each<[string, number | null]>([
    ["2026-03-14T09:26:53", local(2026, 3, 14, 9, 26, 53)],
    ["2026-03-14T09:26", local(2026, 3, 14, 9, 26)],
    ["0099-01-01T00:00:00", new Date(local(2000, 1, 1)).setFullYear(99)],
    ["2026-04-31T10:00", null],
    ["2026-02-30T10:00", null],
    ["2024-02-29T10:00", local(2024, 2, 29, 10)],
    ["2026-02-01T24:00", null],
    ["2026-02-01T10:60", null],
    ["2026-02-01 10:00", null],
    ["2026-02-01T10:00:00Z", null],
    ["26-02-01T10:00", null],
    ["", null],
  ])("%j", (text, expected) => {
    expect(parseLocal(text)).toBe(expected);
  });

  it("gives back the text it was written from", () => {
    const at = local(2026, 11, 5, 23, 59, 7);
    expect(localText(at)).toBe("2026-11-05T23:59:07");
    expect(parseLocal(localText(at))).toBe(at);
  });
});

describe("what Apply sends", () => {
  const now = Date.UTC(2026, 5, 1, 12, 0, 0, 250);
  const stored = { since: "2026-05-02T03:04:05.678Z", before: "2026-05-20T10:11:12.999Z" };

  it("untouched fields keep the stored range to the millisecond, though they show it to the second", () => {
    const draft = draftFromRange(stored);
    expect(draft.from.text).toBe(localText(Date.parse(stored.since)));
    expect(draftOutcome(draft, now)).toEqual({ error: null, range: stored });
  });

  it("an edited field sends its own time, the other keeps the stored one", () => {
    const draft = editField(draftFromRange(stored), "from", "2026-05-10T08:00");
    expect(draftOutcome(draft, now).range).toEqual({ since: new Date(local(2026, 5, 10, 8)).toISOString(), before: stored.before });
  });

  it.each<[string, { since?: string; before?: string } | undefined, Array<["from" | "to", string, boolean?]>, unknown]>([
    ["no range and no edits: until now", undefined, [], { error: null, range: { before: new Date(now).toISOString() } }],
    ["an emptied From: no start", stored, [["from", ""]], { error: null, range: { before: stored.before } }],
    ["an emptied To: now", stored, [["to", ""]], { error: null, range: { since: stored.since, before: new Date(now).toISOString() } }],
    ["30 February", stored, [["from", "2026-02-30T10:00"]], { error: "invalid" }],
    ["an input that holds no date it can give", stored, [["to", "", true]], { error: "invalid" }],
    ["From after To", stored, [["from", "2026-05-21T00:00"]], { error: "reversed" }],
    ["From in the future with To empty", undefined, [["from", localText(now + 3_600_000)]], { error: "reversed" }],
    ["an invalid field wins over a reversed pair", stored, [["from", "2026-05-21T00:00"], ["to", "2026-04-31T00:00"]], { error: "invalid" }],
  ])("%s", (_name, range, edits, expected) => {
    let draft = draftFromRange(range);
    for (const [field, text, bad] of edits) draft = editField(draft, field, text, bad);
    expect(draftOutcome(draft, now)).toEqual(expected);
  });
});

describe("presets", () => {
  it("Today just after midnight runs from 00:00:00 local time to the moment of Apply", () => {
    const justAfter = local(2026, 7, 4, 0, 0, 3) + 120;
    const draft = choosePreset(draftFromRange({ since: "2020-01-01T00:00:00.000Z" }), "today", justAfter);
    expect(draft.from.text).toBe("2026-07-04T00:00:00");
    expect(draft.to.text).toBe("");
    const apply = justAfter + 5000;
    expect(draftOutcome(draft, apply)).toEqual({
      error: null,
      range: { since: new Date(local(2026, 7, 4)).toISOString(), before: new Date(apply).toISOString() },
    });
  });

  it.each<["oneHour" | "sevenDays" | "thirtyDays", number]>([
    ["oneHour", 3_600_000],
    ["sevenDays", 604_800_000],
    ["thirtyDays", 2_592_000_000],
  ])("%s starts its span before now, to the millisecond", (preset, span) => {
    const now = Date.UTC(2026, 5, 1, 12, 30, 0, 456);
    expect(presetStart(preset, now)).toBe(now - span);
    expect(draftOutcome(choosePreset(draftFromRange(undefined), preset, now), now).range?.since).toBe(new Date(now - span).toISOString());
  });

  it("is no longer pressed once a field is edited, and From then sends its text", () => {
    const now = Date.UTC(2026, 5, 1, 12, 30, 0, 456);
    const draft = editField(choosePreset(draftFromRange(undefined), "oneHour", now), "to", "");
    expect(draft.preset).toBeNull();
    expect(draftOutcome(draft, now).range?.since).toBe(new Date(parseLocal(draft.from.text)!).toISOString());
  });
});
