// The date picker's draft: the two fields as local-time texts, which of them
// the user edited, the stored range they were seeded from and the chosen
// preset; parsing a field as local time, the validation message and the
// range that Apply sends.
import type { DateRange } from "../../items/filter";

export type DateField = "from" | "to";
export type DatePreset = "oneHour" | "today" | "sevenDays" | "thirtyDays";
export const DATE_PRESETS: readonly DatePreset[] = ["oneHour", "today", "sevenDays", "thirtyDays"];

export interface DraftField {
  text: string;
  edited: boolean;
  /** The input holds something it cannot give as a value (a date that does not exist). */
  bad: boolean;
}

export interface DateDraft {
  from: DraftField;
  to: DraftField;
  /** The stored range the fields were seeded from. */
  original: DateRange;
  preset: DatePreset | null;
  /** The preset's exact start, kept to the millisecond. */
  presetSince: number | null;
  editing: DateField | null;
}

export type DateError = "invalid" | "reversed";

const pad = (value: number, width = 2) => String(value).padStart(width, "0");

/** A time as the fields write it: local time to the second, without a zone. */
export function localText(ms: number): string {
  const d = new Date(ms);
  return (
    `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}` +
    `T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
  );
}

const FIELD = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/;

/**
 * A field's text read as local time, or null. The time must give back every
 * part it was made of, so a day the month lacks (31 April) or an hour a clock
 * change skips is refused rather than moved.
 */
export function parseLocal(text: string): number | null {
  const m = FIELD.exec(text);
  if (!m) return null;
  const [year, month, day, hour, minute, second] = m.slice(1).map((part) => Number(part ?? "0")) as [number, number, number, number, number, number];
  const d = new Date(2000, 0, 1, hour, minute, second);
  d.setFullYear(year, month - 1, day);
  d.setHours(hour, minute, second, 0);
  const same =
    d.getFullYear() === year &&
    d.getMonth() === month - 1 &&
    d.getDate() === day &&
    d.getHours() === hour &&
    d.getMinutes() === minute &&
    d.getSeconds() === second;
  return same ? d.getTime() : null;
}

const field = (iso: string | undefined): DraftField => ({
  text: iso === undefined ? "" : localText(Date.parse(iso)),
  edited: false,
  bad: false,
});

/** The draft seeded from the stored range (or none). */
export function draftFromRange(range: DateRange | undefined): DateDraft {
  const original: DateRange = {};
  if (range?.since) original.since = range.since;
  if (range?.before) original.before = range.before;
  return { from: field(original.since), to: field(original.before), original, preset: null, presetSince: null, editing: null };
}

export const EMPTY_DRAFT: DateDraft = draftFromRange(undefined);

/** The start a preset gives at `now`. */
export function presetStart(preset: DatePreset, now: number): number {
  switch (preset) {
    case "oneHour":
      return now - 3_600_000;
    case "today": {
      const midnight = new Date(now);
      midnight.setHours(0, 0, 0, 0);
      return midnight.getTime();
    }
    case "sevenDays":
      return now - 604_800_000;
    case "thirtyDays":
      return now - 2_592_000_000;
  }
}

export function choosePreset(draft: DateDraft, preset: DatePreset, now: number): DateDraft {
  const since = presetStart(preset, now);
  return {
    ...draft,
    from: { text: localText(since), edited: true, bad: false },
    to: { text: "", edited: true, bad: false },
    preset,
    presetSince: since,
    editing: null,
  };
}

/** The user changed a field: it counts as edited and the preset no longer holds. */
export function editField(draft: DateDraft, which: DateField, text: string, bad = false): DateDraft {
  return { ...draft, [which]: { text, edited: true, bad }, preset: null, presetSince: null };
}

/** Whether a field's input is marked invalid: not empty and not a time. */
export function fieldInvalid(f: DraftField): boolean {
  return f.bad || (f.text !== "" && parseLocal(f.text) === null);
}

export interface DraftOutcome {
  error: DateError | null;
  /** What Apply sends; absent while there is an error. */
  range?: { since?: string; before: string };
}

/**
 * The range the draft stands for at `now`: no start when From is empty, the
 * stored start when From was not edited, else From's time; the end likewise,
 * with an empty To meaning now. A field that is no time, or a start after the
 * end, is an error instead.
 */
export function draftOutcome(draft: DateDraft, now: number): DraftOutcome {
  if (fieldInvalid(draft.from) || fieldInvalid(draft.to)) return { error: "invalid" };
  const iso = (ms: number) => new Date(ms).toISOString();
  let since: string | undefined;
  if (draft.from.text === "") since = undefined;
  else if (draft.preset !== null && draft.presetSince !== null) since = iso(draft.presetSince);
  else if (!draft.from.edited && draft.original.since !== undefined) since = draft.original.since;
  else since = iso(parseLocal(draft.from.text)!);
  let before: string;
  if (draft.to.text === "") before = iso(now);
  else if (!draft.to.edited && draft.original.before !== undefined) before = draft.original.before;
  else before = iso(parseLocal(draft.to.text)!);
  if (since !== undefined && Date.parse(since) > Date.parse(before)) return { error: "reversed" };
  return { error: null, range: since === undefined ? { before } : { since, before } };
}
