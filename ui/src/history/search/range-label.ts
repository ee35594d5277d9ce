// The label of a time range, as the date chip, the menu's date row and the
// rewind bar write it: one day as the locale's range of times, one month as
// "{start} – {end}" with the end's month left out, else both ends whole
// (with years when they differ); an open end reads "Now".
import { LOCALE } from "../../shared/catalogue";
import type { DateRange } from "../../items/filter";
import { history } from "./messages";

const time = { hour: "numeric", minute: "2-digit", hour12: true } as const;
const dayAndTime = new Intl.DateTimeFormat(LOCALE, { month: "short", day: "numeric", ...time });
const withYear = new Intl.DateTimeFormat(LOCALE, { year: "numeric", month: "short", day: "numeric", ...time });
const dayOnly = new Intl.DateTimeFormat(LOCALE, { day: "numeric", ...time });

function dayPeriod(format: Intl.DateTimeFormat, date: Date): string | null {
  return format.formatToParts(date).find((part) => part.type === "dayPeriod")?.value ?? null;
}

/** `date` in `format` without its day period (and the space before it). */
function withoutDayPeriod(format: Intl.DateTimeFormat, date: Date): string {
  const parts = format.formatToParts(date);
  const at = parts.findIndex((part) => part.type === "dayPeriod");
  if (at < 0) return format.format(date);
  const kept = parts.filter((_, i) => i !== at && !(i === at - 1 && parts[i]!.type === "literal" && parts[i]!.value.trim() === ""));
  return kept.map((part) => part.value).join("");
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

export function rangeLabel(range: DateRange): string {
  const start = range.since ? new Date(range.since) : null;
  const end = range.before ? new Date(range.before) : null;
  if (start && end) {
    if (sameDay(start, end)) return dayAndTime.formatRange(start, end);
    if (start.getFullYear() === end.getFullYear() && start.getMonth() === end.getMonth()) {
      const a = dayPeriod(dayAndTime, start);
      const b = dayPeriod(dayOnly, end);
      const startText = a !== null && a === b ? withoutDayPeriod(dayAndTime, start) : dayAndTime.format(start);
      return history("rewind.rangeBoth", { start: startText, end: dayOnly.format(end) });
    }
    const format = start.getFullYear() === end.getFullYear() ? dayAndTime : withYear;
    return history("rewind.rangeBoth", { start: format.format(start), end: format.format(end) });
  }
  if (start) return history("rewind.rangeSince", { start: dayAndTime.format(start), now: history("rewind.now") });
  return history("rewind.rangeUntil", { end: end ? dayAndTime.format(end) : history("rewind.now") });
}
