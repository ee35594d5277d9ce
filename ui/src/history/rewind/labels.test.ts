// The rewind labels: the offset at the rail's left in hours, then days from
// two days back, and the time the tooltips and sliders write.
import { describe, expect, it } from "vitest";
import { formatTime, offsetLabel } from "./use-rewind-timeline";

const NOW = Date.parse("2026-12-17T12:00:00.000Z");
const H = 3_600_000;
const WEEK = { earliest: NOW - 7 * 24 * H, now: NOW };

describe("the offset label", () => {
  it.each([
    ["no domain yet", null, 0.5, "Now"],
    ["the end at now", WEEK, 0, "Now"],
    ["less than half an hour back", WEEK, 0.4 / 168, "Now"],
    ["five hours back", WEEK, 5 / 168, "−5 h"],
    ["47 hours back", WEEK, 47 / 168, "−47 h"],
    ["two days back", WEEK, 48 / 168, "−2 d"],
    ["three and a half days back, rounded", WEEK, 84 / 168, "−4 d"],
    ["the earliest item", WEEK, 1, "−7 d"],
  ])("%s: %s", (_, domain, primary, label) => {
    expect(offsetLabel(domain, primary)).toBe(label);
  });
});

it("a time is written with the year, the short month, the day and a 12-hour clock", () => {
  const text = formatTime(Date.parse("2026-03-04T05:06:00"));
  expect(text.replace(/\s/g, " ")).toBe("Mar 4, 2026, 5:06 AM");
});
