// The rewind timeline's state machine and its arithmetic: a domain from the
// earliest item to now, two ends as fractions measured from now (0) to the
// earliest item (1), the reducer every gesture, key and outside change goes
// through, the committed range as the filter holds it, the key steps and
// the pointer's fraction over a rail.

/** The times the rail spans, in milliseconds since the epoch. */
export interface Domain {
  earliest: number;
  now: number;
}

export interface Positions {
  primary: number;
  secondary: number;
}

export type Endpoint = keyof Positions;
export type Axis = "horizontal" | "vertical";

export interface Gesture {
  axis: Axis;
  endpoint: Endpoint;
}

export type Phase = "idle" | "holding" | "dragging" | "released";

export interface TimelineState {
  phase: Phase;
  domain: Domain | null;
  positions: Positions;
  /** Only a released state carries one. */
  committed: Positions | null;
  gesture: Gesture | null;
}

export type TimelineEvent =
  | { type: "press"; gesture: Gesture; domain: Domain }
  | { type: "move"; fraction: number }
  | { type: "release" }
  | { type: "cancel" }
  | { type: "set"; end: Endpoint; fraction: number; domain: Domain }
  | { type: "adopt"; domain: Domain; positions: Positions }
  | { type: "jump" };

/** A range of times as the filter holds it: ISO texts, either end open. */
export interface TimeRange {
  since?: string;
  before?: string;
}

const FRESH: Positions = { primary: 0, secondary: 1 };

export const INITIAL_TIMELINE: TimelineState = Object.freeze({
  phase: "idle",
  domain: null,
  positions: FRESH,
  committed: null,
  gesture: null,
}) as TimelineState;

export const HOUR_MS = 3_600_000;
export const DAY_MS = 24 * HOUR_MS;

export function clamp(fraction: number): number {
  if (Number.isNaN(fraction)) return 0;
  return Math.min(1, Math.max(0, fraction));
}

/** The time at a fraction of the domain. */
export function timeAt(domain: Domain, fraction: number): number {
  return Math.round(domain.now - fraction * (domain.now - domain.earliest));
}

/** Where a time lies on the domain, clamped; 0 when the domain is empty. */
export function fractionOf(domain: Domain, time: number): number {
  const span = domain.now - domain.earliest;
  if (!(span > 0)) return 0;
  return clamp((domain.now - time) / span);
}

const same = (a: Positions, b: Positions) => a.primary === b.primary && a.secondary === b.secondary;

export function timelineReducer(state: TimelineState, event: TimelineEvent): TimelineState {
  switch (event.type) {
    case "press": {
      if (state.gesture) return state;
      if (state.committed)
        return { ...state, phase: "holding", positions: state.committed, gesture: event.gesture, domain: state.domain ?? event.domain };
      if (event.gesture.axis !== "horizontal" || event.gesture.endpoint !== "primary") return state;
      return { phase: "holding", domain: event.domain, positions: FRESH, committed: null, gesture: event.gesture };
    }
    case "move": {
      if (!state.gesture) return state;
      const positions = { ...state.positions, [state.gesture.endpoint]: clamp(event.fraction) };
      return { ...state, positions, phase: same(positions, state.committed ?? FRESH) ? "holding" : "dragging" };
    }
    case "release":
      if (!state.gesture) return state;
      if (!state.committed && state.positions.primary === 0) return INITIAL_TIMELINE;
      return { ...state, phase: "released", committed: state.positions, gesture: null };
    case "cancel":
      if (!state.gesture) return state;
      if (!state.committed) return INITIAL_TIMELINE;
      return { ...state, phase: "released", positions: state.committed, gesture: null };
    case "set": {
      if (state.gesture) return state;
      const fraction = clamp(event.fraction);
      if (!state.committed && event.end === "primary" && fraction === 0) return INITIAL_TIMELINE;
      const positions = { ...state.positions, [event.end]: fraction };
      return { phase: "released", domain: state.domain ?? event.domain, positions, committed: positions, gesture: null };
    }
    case "adopt":
      return { phase: "released", domain: event.domain, positions: event.positions, committed: event.positions, gesture: null };
    case "jump":
      return INITIAL_TIMELINE;
  }
}

/** The committed range: since at the older end, before at the newer; none unless released. */
export function committedRange(state: TimelineState): TimelineRange | null {
  if (state.phase !== "released" || !state.committed || !state.domain) return null;
  const { primary, secondary } = state.committed;
  return {
    since: new Date(timeAt(state.domain, Math.max(primary, secondary))).toISOString(),
    before: new Date(timeAt(state.domain, Math.min(primary, secondary))).toISOString(),
  };
}
export type TimelineRange = Required<TimeRange>;

/** The domain grown to hold a range that reaches outside it. */
export function widen(domain: Domain, range: TimeRange): Domain {
  const since = range.since ? Date.parse(range.since) : NaN;
  const before = range.before ? Date.parse(range.before) : NaN;
  return {
    earliest: Number.isFinite(since) ? Math.min(domain.earliest, since) : domain.earliest,
    now: Number.isFinite(before) ? Math.max(domain.now, before) : domain.now,
  };
}

/** The ends of a range on a domain (that holds it): the older end first. */
export function positionsOf(domain: Domain, range: TimeRange): Positions {
  const since = range.since ? Date.parse(range.since) : NaN;
  const before = range.before ? Date.parse(range.before) : NaN;
  return {
    primary: fractionOf(domain, Number.isFinite(since) ? since : domain.earliest),
    secondary: fractionOf(domain, Number.isFinite(before) ? before : domain.now),
  };
}

/** The fraction a key moves an end to, or null for a key the timeline leaves alone. */
export function keyFraction(key: string, shift: boolean, fraction: number, domain: Domain): number | null {
  const span = domain.now - domain.earliest;
  const step = (ms: number) => (span > 0 ? ms / span : ms > 0 ? Infinity : -Infinity);
  const hours = shift ? DAY_MS : HOUR_MS;
  switch (key) {
    case "ArrowLeft":
    case "ArrowDown":
      return clamp(fraction + step(hours));
    case "ArrowRight":
    case "ArrowUp":
      return clamp(fraction - step(hours));
    case "PageDown":
      return clamp(fraction + step(DAY_MS));
    case "PageUp":
      return clamp(fraction - step(DAY_MS));
    case "Home":
      return 1;
    case "End":
      return 0;
    default:
      return null;
  }
}

/** A box on the screen, as getBoundingClientRect gives it. */
export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The horizontal rail's fraction at x: 0 at its right edge, 1 at its left. */
export function horizontalFraction(x: number, offset: number, box: Box): number {
  if (box.left === box.right) return 0;
  return clamp((x + offset - box.right) / (box.left - box.right));
}

/** The vertical rail's fraction at y: 0 at its top, 1 at its bottom. */
export function verticalFraction(y: number, offset: number, box: Box): number {
  if (box.top === box.bottom) return 0;
  return clamp((y + offset - box.top) / (box.bottom - box.top));
}

/** The offset that keeps a vertical thumb under the pointer pressed at y. */
export function verticalOffset(y: number, position: number, box: Box): number {
  return box.top + position * (box.bottom - box.top) - y;
}

/** The primary end's offset from now in whole hours. */
export function offsetHours(domain: Domain | null, primary: number): number {
  if (!domain) return 0;
  return Math.round(((domain.now - domain.earliest) * primary) / HOUR_MS);
}

/** A slider's value for a fraction: 100 at now, 0 at the earliest item, to a tenth. */
export function sliderValue(fraction: number): number {
  return Math.round((1 - fraction) * 1000) / 10;
}
