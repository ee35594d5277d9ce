// The rewind timeline's reducer, row by row of its table, and its
// arithmetic: times and fractions on a domain, the committed range, the
// domain widened by an outside range, the key steps and the pointer's
// fraction with its offsets.
import { describe, expect, it } from "vitest";
import {
  committedRange,
  fractionOf,
  horizontalFraction,
  INITIAL_TIMELINE,
  keyFraction,
  offsetHours,
  positionsOf,
  sliderValue,
  timeAt,
  timelineReducer,
  verticalFraction,
  verticalOffset,
  widen,
  type Domain,
  type TimelineEvent,
  type TimelineState,
} from "./timeline";

const NOW = Date.parse("2026-12-17T12:00:00.000Z");
const H = 3_600_000;
const DOMAIN: Domain = { earliest: NOW - 48 * H, now: NOW };
const OTHER: Domain = { earliest: NOW - 10 * H, now: NOW + H };
const HORIZONTAL = { axis: "horizontal", endpoint: "primary" } as const;

const holdingFresh: TimelineState = { phase: "holding", domain: DOMAIN, positions: { primary: 0, secondary: 1 }, committed: null, gesture: HORIZONTAL };
const draggingFresh: TimelineState = { ...holdingFresh, phase: "dragging", positions: { primary: 0.5, secondary: 1 } };
const released: TimelineState = { phase: "released", domain: DOMAIN, positions: { primary: 0.5, secondary: 1 }, committed: { primary: 0.5, secondary: 1 }, gesture: null };
const draggingCommitted: TimelineState = { ...released, phase: "dragging", positions: { primary: 0.25, secondary: 1 }, gesture: { axis: "vertical", endpoint: "primary" } };

describe("the timeline's reducer", () => {
  it.each<[string, TimelineState, TimelineEvent, TimelineState]>([
    ["press while a gesture is held: unchanged", draggingFresh, { type: "press", gesture: HORIZONTAL, domain: OTHER }, draggingFresh],
    [
      "press of a vertical end with nothing committed: unchanged",
      INITIAL_TIMELINE,
      { type: "press", gesture: { axis: "vertical", endpoint: "primary" }, domain: DOMAIN },
      INITIAL_TIMELINE,
    ],
    [
      "press of the horizontal secondary end with nothing committed: unchanged",
      INITIAL_TIMELINE,
      { type: "press", gesture: { axis: "horizontal", endpoint: "secondary" }, domain: DOMAIN },
      INITIAL_TIMELINE,
    ],
    ["press of the handle with nothing committed: holding on the given domain from {0, 1}", INITIAL_TIMELINE, { type: "press", gesture: HORIZONTAL, domain: DOMAIN }, holdingFresh],
    [
      "press with a range committed: holding from the committed ends, the domain kept",
      { ...released, positions: { primary: 0.3, secondary: 0.9 } },
      { type: "press", gesture: { axis: "vertical", endpoint: "secondary" }, domain: OTHER },
      { ...released, phase: "holding", positions: { primary: 0.5, secondary: 1 }, gesture: { axis: "vertical", endpoint: "secondary" } },
    ],
    ["move without a gesture: unchanged", released, { type: "move", fraction: 0.7 }, released],
    ["move of the held end: dragging", holdingFresh, { type: "move", fraction: 0.5 }, draggingFresh],
    ["move out of the rail: clamped", holdingFresh, { type: "move", fraction: 1.7 }, { ...holdingFresh, phase: "dragging", positions: { primary: 1, secondary: 1 } }],
    ["move back to {0, 1} with nothing committed: holding again", draggingFresh, { type: "move", fraction: -0.2 }, holdingFresh],
    [
      "move back to the committed ends: holding again",
      draggingCommitted,
      { type: "move", fraction: 0.5 },
      { ...draggingCommitted, phase: "holding", positions: { primary: 0.5, secondary: 1 } },
    ],
    ["release without a gesture: unchanged", released, { type: "release" }, released],
    ["release at now with nothing committed: the initial state", holdingFresh, { type: "release" }, INITIAL_TIMELINE],
    ["release after a drag: released, the ends committed", draggingFresh, { type: "release" }, released],
    [
      "release of a committed range's drag: the new ends committed",
      draggingCommitted,
      { type: "release" },
      { ...draggingCommitted, phase: "released", committed: { primary: 0.25, secondary: 1 }, gesture: null },
    ],
    ["cancel without a gesture: unchanged", released, { type: "cancel" }, released],
    ["cancel with nothing committed: the initial state", draggingFresh, { type: "cancel" }, INITIAL_TIMELINE],
    ["cancel with a range committed: back to the committed ends", draggingCommitted, { type: "cancel" }, released],
    ["set while a gesture is held: unchanged", draggingFresh, { type: "set", end: "primary", fraction: 0.2, domain: DOMAIN }, draggingFresh],
    ["set of the primary end to now with nothing committed: the initial state", INITIAL_TIMELINE, { type: "set", end: "primary", fraction: -3, domain: DOMAIN }, INITIAL_TIMELINE],
    [
      "set with nothing committed: released on the given domain",
      INITIAL_TIMELINE,
      { type: "set", end: "primary", fraction: 1, domain: DOMAIN },
      { phase: "released", domain: DOMAIN, positions: { primary: 1, secondary: 1 }, committed: { primary: 1, secondary: 1 }, gesture: null },
    ],
    [
      "set of the secondary end to now with nothing committed: released",
      INITIAL_TIMELINE,
      { type: "set", end: "secondary", fraction: 0, domain: DOMAIN },
      { phase: "released", domain: DOMAIN, positions: { primary: 0, secondary: 0 }, committed: { primary: 0, secondary: 0 }, gesture: null },
    ],
    [
      "set with a range committed: that end moved, the domain kept, also to now",
      released,
      { type: "set", end: "primary", fraction: 0, domain: OTHER },
      { ...released, positions: { primary: 0, secondary: 1 }, committed: { primary: 0, secondary: 1 } },
    ],
    [
      "adopt: released on the given domain and ends, also during a gesture",
      draggingFresh,
      { type: "adopt", domain: OTHER, positions: { primary: 0.9, secondary: 0.1 } },
      { phase: "released", domain: OTHER, positions: { primary: 0.9, secondary: 0.1 }, committed: { primary: 0.9, secondary: 0.1 }, gesture: null },
    ],
    ["jump: the initial state", draggingCommitted, { type: "jump" }, INITIAL_TIMELINE],
  ])("%s", (_, state, event, expected) => {
    expect(timelineReducer(state, event)).toEqual(expected);
  });
});

describe("the timeline's arithmetic", () => {
  it.each([
    [0, NOW],
    [1, NOW - 48 * H],
    [0.5, NOW - 24 * H],
    [1 / 3, NOW - 16 * H],
  ])("the time at %d", (fraction, time) => {
    expect(timeAt(DOMAIN, fraction)).toBe(time);
    expect(fractionOf(DOMAIN, time)).toBeCloseTo(fraction, 12);
  });

  it.each([
    ["a time after now", NOW + H, 0],
    ["a time before the earliest item", NOW - 100 * H, 1],
  ])("%s is clamped to the rail", (_, time, fraction) => {
    expect(fractionOf(DOMAIN, time)).toBe(fraction);
  });

  it("an empty domain puts every time at now", () => {
    expect(fractionOf({ earliest: NOW, now: NOW }, NOW - H)).toBe(0);
    expect(timeAt({ earliest: NOW, now: NOW }, 0.7)).toBe(NOW);
  });

  it("the committed range runs from the older end to the newer, whichever end that is", () => {
    const range = { since: new Date(NOW - 36 * H).toISOString(), before: new Date(NOW - 12 * H).toISOString() };
    expect(committedRange({ ...released, committed: { primary: 0.75, secondary: 0.25 } })).toEqual(range);
    expect(committedRange({ ...released, committed: { primary: 0.25, secondary: 0.75 } })).toEqual(range);
    expect(committedRange(draggingCommitted)).toBeNull();
    expect(committedRange(INITIAL_TIMELINE)).toBeNull();
  });

  it.each([
    ["a range inside the domain keeps it", { since: new Date(NOW - 10 * H).toISOString() }, DOMAIN],
    ["a range older than the earliest item moves the earliest", { since: new Date(NOW - 72 * H).toISOString() }, { earliest: NOW - 72 * H, now: NOW }],
    ["a range reaching past now moves now", { before: new Date(NOW + 2 * H).toISOString() }, { earliest: DOMAIN.earliest, now: NOW + 2 * H }],
    ["an unreadable end is left out", { since: "yesterday" }, DOMAIN],
  ])("widening: %s", (_, range, domain) => {
    expect(widen(DOMAIN, range)).toEqual(domain);
  });

  it("an outside range's ends land inside the widened rail, the open end at its side", () => {
    const range = { since: new Date(NOW - 96 * H).toISOString(), before: new Date(NOW - 72 * H).toISOString() };
    const domain = widen(DOMAIN, range);
    expect(positionsOf(domain, range)).toEqual({ primary: 1, secondary: 0.75 });
    expect(positionsOf(DOMAIN, { before: new Date(NOW - 12 * H).toISOString() })).toEqual({ primary: 1, secondary: 0.25 });
    expect(positionsOf(DOMAIN, { since: new Date(NOW - 12 * H).toISOString() })).toEqual({ primary: 0.25, secondary: 0 });
  });

  it.each([
    ["ArrowLeft", false, 0.5, 0.5 + 1 / 48],
    ["ArrowDown", false, 0.5, 0.5 + 1 / 48],
    ["ArrowRight", false, 0.5, 0.5 - 1 / 48],
    ["ArrowUp", false, 0.5, 0.5 - 1 / 48],
    ["ArrowLeft", true, 0.25, 0.75],
    ["ArrowRight", true, 0.75, 0.25],
    ["PageDown", false, 0.25, 0.75],
    ["PageUp", false, 0.75, 0.25],
    ["PageDown", false, 0.75, 1],
    ["ArrowUp", false, 0, 0],
    ["Home", false, 0.3, 1],
    ["End", false, 0.3, 0],
  ])("%s (shift %s) moves %d to %d", (key, shift, from, to) => {
    expect(keyFraction(key, shift, from, DOMAIN)).toBeCloseTo(to, 12);
  });

  it("other keys are left alone, and an empty domain steps to the ends", () => {
    expect(keyFraction("Enter", false, 0.5, DOMAIN)).toBeNull();
    expect(keyFraction("ArrowLeft", false, 0, { earliest: NOW, now: NOW })).toBe(1);
    expect(keyFraction("ArrowRight", false, 1, { earliest: NOW, now: NOW })).toBe(0);
  });

  const RAIL = { left: 100, right: 300, top: 50, bottom: 450 };
  it("a fresh press on the handle moves the end with the pointer's travel", () => {
    const x = 290;
    const offset = RAIL.right - x;
    expect(horizontalFraction(x, offset, RAIL)).toBe(0);
    expect(horizontalFraction(x - 100, offset, RAIL)).toBe(0.5);
    expect(horizontalFraction(x - 500, offset, RAIL)).toBe(1);
    expect(horizontalFraction(x + 40, offset, RAIL)).toBe(0);
  });

  it("with a range committed the end jumps to the pointer: no offset", () => {
    expect(horizontalFraction(150, 0, RAIL)).toBe(0.75);
  });

  it("a vertical thumb stays under the pointer that pressed it", () => {
    const y = 160;
    const offset = verticalOffset(y, 0.25, RAIL);
    expect(verticalFraction(y, offset, RAIL)).toBe(0.25);
    expect(verticalFraction(y + 200, offset, RAIL)).toBe(0.75);
    expect(verticalFraction(y - 400, offset, RAIL)).toBe(0);
  });

  it("a rail without size answers now", () => {
    expect(horizontalFraction(10, 0, { left: 5, right: 5, top: 0, bottom: 0 })).toBe(0);
    expect(verticalFraction(10, 0, { left: 0, right: 0, top: 5, bottom: 5 })).toBe(0);
  });

  it.each([
    [0, 0],
    [0.01, 0],
    [0.011, 1],
    [0.5, 24],
    [1, 48],
  ])("the primary end at %d lies %d hours back", (primary, hours) => {
    expect(offsetHours(DOMAIN, primary)).toBe(hours);
  });

  it.each([
    [0, 100],
    [1, 0],
    [0.5, 50],
    [1 / 3, 66.7],
  ])("the slider value at %d is %d", (fraction, value) => {
    expect(sliderValue(fraction)).toBe(value);
  });
});
