// The rewind timeline as the history panel uses it: the reducer's state with
// a mirror updated at each event (so that a release writes the range of the
// state it produced), the domain taken once from the earliest item and the
// clock, the pointer gestures on the handle and the vertical thumbs with
// their capture, the keys, the committed range mirrored to the filter and
// outside ranges adopted from it, and the props of each part.
import { useCallback, useEffect, useMemo, useReducer, useRef, type KeyboardEvent, type PointerEvent, type RefObject } from "react";
import type { DateRange } from "../../items/filter";
import { useEarliestItemDate, useFilterState } from "../../items/view-state";
import { rangeLabel as labelOfRange } from "../search/range-label";
import { rewind, type RewindKey } from "./messages";
import {
  committedRange,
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
  type Axis,
  type Box,
  type Domain,
  type Endpoint,
  type TimelineEvent,
  type TimelineState,
} from "./timeline";

export type TimelineStatus = "loading" | "unavailable" | "empty" | "ready";

const timeFormat = new Intl.DateTimeFormat("en", { year: "numeric", month: "short", day: "numeric", hour: "numeric", minute: "2-digit", hour12: true });

/** A time as the tooltips and the sliders' value texts write it. */
export function formatTime(time: number): string {
  return timeFormat.format(new Date(time));
}

/** The primary end's distance from now: "Now", hours below two days, else days. */
export function offsetLabel(domain: Domain | null, primary: number): string {
  const hours = offsetHours(domain, primary);
  if (hours === 0) return rewind("rewind.now");
  if (hours < 48) return rewind("rewind.offset", { hours });
  return rewind("rewind.offsetDays", { days: Math.round(hours / 24) });
}

const rangeKey = (range: DateRange | null | undefined) => JSON.stringify([range?.since ?? null, range?.before ?? null]);

interface Held {
  pointerId: number;
  element: HTMLElement;
  axis: Axis;
  offset: number;
  /** The search field's width while a horizontal gesture holds it still. */
  field: HTMLElement | null;
}

export interface SliderProps {
  role: "slider";
  tabIndex: number;
  "aria-label": string;
  "aria-valuemin": 0;
  "aria-valuemax": 100;
  "aria-valuenow": number;
  "aria-valuetext": string;
  "aria-disabled"?: true;
  "aria-orientation"?: "vertical";
  title?: string;
  onPointerDown(event: PointerEvent<HTMLElement>): void;
  onPointerMove(event: PointerEvent<HTMLElement>): void;
  onPointerUp(event: PointerEvent<HTMLElement>): void;
  onPointerCancel(event: PointerEvent<HTMLElement>): void;
  onLostPointerCapture(event: PointerEvent<HTMLElement>): void;
  onKeyDown(event: KeyboardEvent<HTMLElement>): void;
}

export interface ScrubberProps {
  primary: number;
  secondary: number;
  /** The second end shows once a range is committed, or while dragging. */
  showSecondary: boolean;
  active: Endpoint | null;
  label: string;
  primaryTooltip: string;
  secondaryTooltip: string;
}

export interface RewindTimeline {
  state: TimelineState;
  handleProps: SliderProps;
  scrubberProps: ScrubberProps;
  verticalThumbProps(endpoint: Endpoint): SliderProps & { ref: RefObject<HTMLDivElement> };
  setDateRange(range: DateRange | null): void;
  openTimeline(): void;
  jumpToNow(): void;
  range: DateRange | null;
  rangeLabel: string | null;
  timelineStatus: TimelineStatus;
  /** The boxes the pointer is measured over. */
  horizontalTrack: RefObject<HTMLDivElement>;
  verticalTrack: RefObject<HTMLDivElement>;
}

export interface RewindOptions {
  /** The signed-in user; a change clears the range. */
  userId: string | null;
  /** Runs when the timeline returns to idle after a release. */
  onIdleAfterRelease?: () => void;
}

const boxOf = (element: Element | null | undefined): Box | null => {
  if (!element) return null;
  const { left, right, top, bottom } = element.getBoundingClientRect();
  return { left, right, top, bottom };
};

export function useRewindTimeline({ userId, onIdleAfterRelease }: RewindOptions): RewindTimeline {
  const { filter, setRange } = useFilterState();
  const earliest = useEarliestItemDate();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const mirror = useRef<TimelineState>(INITIAL_TIMELINE);
  const held = useRef<Held | null>(null);
  const horizontalTrack = useRef<HTMLDivElement>(null);
  const verticalTrack = useRef<HTMLDivElement>(null);
  const thumbs = { primary: useRef<HTMLDivElement>(null), secondary: useRef<HTMLDivElement>(null) };
  const handleElement = useRef<HTMLElement | null>(null);
  const lastWritten = useRef(rangeKey(null));
  const live = useRef({ setRange, earliest, onIdleAfterRelease, filterRange: filter.range ?? null });
  live.current = { setRange, earliest, onIdleAfterRelease, filterRange: filter.range ?? null };

  const dispatch = useCallback((event: TimelineEvent): TimelineState => {
    const before = mirror.current;
    const next = timelineReducer(before, event);
    if (next === before) return next;
    mirror.current = next;
    redraw();
    if (next.phase === "idle" && (before.phase === "released" || event.type === "release")) live.current.onIdleAfterRelease?.();
    return next;
  }, []);

  /** The kept domain, else a fresh one from the earliest item and the clock; none before the earliest is known. */
  const domainNow = useCallback((): Domain | null => {
    if (mirror.current.domain) return mirror.current.domain;
    const { createdAt, status } = live.current.earliest;
    const earliestTime = status === "ready" && createdAt ? Date.parse(createdAt) : NaN;
    return Number.isFinite(earliestTime) ? { earliest: earliestTime, now: Date.now() } : null;
  }, []);

  const write = useCallback((range: DateRange | null) => {
    lastWritten.current = rangeKey(range);
    live.current.setRange(range);
  }, []);

  const adoptRange = useCallback(
    (range: DateRange) => {
      const clock = Date.now();
      const domain = widen(domainNow() ?? { earliest: clock, now: clock }, range);
      dispatch({ type: "adopt", domain, positions: positionsOf(domain, range) });
    },
    [dispatch, domainNow],
  );

  const letGo = useCallback(() => {
    const gesture = held.current;
    held.current = null;
    if (!gesture) return;
    if (gesture.field) gesture.field.style.width = "";
    if (gesture.element.hasPointerCapture?.(gesture.pointerId)) gesture.element.releasePointerCapture(gesture.pointerId);
  }, []);

  // An outside change of the filter's range: none jumps, a range is adopted.
  const outsideKey = rangeKey(filter.range);
  useEffect(() => {
    if (outsideKey === lastWritten.current) return;
    lastWritten.current = outsideKey;
    const range = live.current.filterRange;
    if (!range || (!range.since && !range.before)) {
      letGo();
      dispatch({ type: "jump" });
    } else adoptRange(range);
  }, [outsideKey, adoptRange, dispatch, letGo]);

  // Another user: the range goes and the timeline starts afresh.
  const user = useRef(userId);
  useEffect(() => {
    if (user.current === userId) return;
    user.current = userId;
    letGo();
    write(null);
    dispatch({ type: "jump" });
  }, [userId, letGo, write, dispatch]);
  // Leaving the page clears the range.
  useEffect(() => () => live.current.setRange(null), []);

  const cancel = useCallback(() => {
    if (!mirror.current.gesture) return;
    letGo();
    dispatch({ type: "cancel" });
  }, [dispatch, letGo]);

  // While a gesture is held, Escape and the window losing focus cancel it.
  const gestureHeld = mirror.current.gesture !== null;
  useEffect(() => {
    if (!gestureHeld) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      cancel();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", cancel);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", cancel);
    };
  }, [gestureHeld, cancel]);

  const horizontalBox = (): Box | null => boxOf(horizontalTrack.current) ?? boxOf(handleElement.current?.closest(".search-field"));

  const fractionAt = (event: PointerEvent<HTMLElement>, gesture: Held): number | null => {
    if (gesture.axis === "horizontal") {
      const box = horizontalBox();
      return box ? horizontalFraction(event.clientX, gesture.offset, box) : null;
    }
    const box = boxOf(verticalTrack.current);
    return box ? verticalFraction(event.clientY, gesture.offset, box) : null;
  };

  function startGesture(event: PointerEvent<HTMLElement>, axis: Axis, endpoint: Endpoint) {
    if (event.button !== 0 || mirror.current.gesture || held.current) return;
    const domain = domainNow();
    if (!domain) return;
    const next = dispatch({ type: "press", gesture: { axis, endpoint }, domain });
    if (!next.gesture) return;
    const element = event.currentTarget;
    element.setPointerCapture?.(event.pointerId);
    let offset = 0;
    let field: HTMLElement | null = null;
    if (axis === "horizontal") {
      field = element.closest<HTMLElement>(".search-field");
      if (field) field.style.width = `${field.getBoundingClientRect().width}px`;
      const box = horizontalBox();
      offset = next.committed || !box ? 0 : box.right - event.clientX;
    } else {
      const box = boxOf(verticalTrack.current);
      offset = box ? verticalOffset(event.clientY, next.positions[endpoint], box) : 0;
      element.focus();
    }
    const gesture: Held = { pointerId: event.pointerId, element, axis, offset, field };
    held.current = gesture;
    // With a range committed the end goes to the pointer at once, over the rail the press brings up.
    if (axis === "horizontal" && next.committed) {
      const x = event.clientX;
      requestAnimationFrame(() => {
        const box = horizontalBox();
        if (held.current === gesture && box) dispatch({ type: "move", fraction: horizontalFraction(x, 0, box) });
      });
    }
  }

  const moveTo = (event: PointerEvent<HTMLElement>) => {
    const gesture = held.current;
    if (!gesture || event.pointerId !== gesture.pointerId) return false;
    const fraction = fractionAt(event, gesture);
    if (fraction !== null) dispatch({ type: "move", fraction });
    return true;
  };

  const pointerHandlers = (axis: Axis, endpoint: Endpoint) => ({
    onPointerDown(event: PointerEvent<HTMLElement>) {
      if (axis === "vertical" && !mirror.current.committed) return;
      startGesture(event, axis, endpoint);
    },
    onPointerMove(event: PointerEvent<HTMLElement>) {
      moveTo(event);
    },
    onPointerUp(event: PointerEvent<HTMLElement>) {
      if (!moveTo(event)) return;
      letGo();
      const next = dispatch({ type: "release" });
      write(committedRange(next));
    },
    onPointerCancel(event: PointerEvent<HTMLElement>) {
      if (held.current?.pointerId === event.pointerId) cancel();
    },
    onLostPointerCapture(event: PointerEvent<HTMLElement>) {
      if (held.current?.pointerId === event.pointerId) cancel();
    },
  });

  const keyHandler = (endpoint: Endpoint) => (event: KeyboardEvent<HTMLElement>) => {
    if (mirror.current.gesture) return;
    const domain = domainNow();
    if (!domain) return;
    const fraction = keyFraction(event.key, event.shiftKey, mirror.current.positions[endpoint], domain);
    if (fraction === null) return;
    event.preventDefault();
    const next = dispatch({ type: "set", end: endpoint, fraction, domain });
    write(committedRange(next));
  };

  const state = mirror.current;
  const { domain, positions, committed, gesture, phase } = state;
  const timeOf = (fraction: number) => (domain ? formatTime(timeAt(domain, fraction)) : rewind("rewind.now"));
  const valueText = (fraction: number) => (!domain || fraction === 0 ? rewind("rewind.now") : timeOf(fraction));
  const slider = (fraction: number) => ({
    role: "slider" as const,
    "aria-valuemin": 0 as const,
    "aria-valuemax": 100 as const,
    "aria-valuenow": sliderValue(fraction),
    "aria-valuetext": valueText(fraction),
  });

  const status = earliest.status;
  const unavailable = status !== "ready" && !domain;
  const disabledTitle: Record<Exclude<TimelineStatus, "ready">, RewindKey> = {
    loading: "rewind.loading",
    empty: "rewind.empty",
    unavailable: "rewind.unavailable",
  };
  const handleProps: SliderProps = {
    ...slider(positions.primary),
    tabIndex: committed ? -1 : 0,
    "aria-label": rewind("rewind.handle"),
    ...(unavailable ? { "aria-disabled": true as const, title: rewind(disabledTitle[status as Exclude<TimelineStatus, "ready">]) } : {}),
    ...pointerHandlers("horizontal", "primary"),
    onKeyDown: keyHandler("primary"),
  };
  // The capture's element: the handle keeps it through the gesture.
  const onHandleDown = handleProps.onPointerDown;
  handleProps.onPointerDown = (event) => {
    handleElement.current = event.currentTarget;
    onHandleDown(event);
  };

  const freshHold = phase === "holding" && !committed && gesture?.axis === "horizontal";
  const scrubberProps: ScrubberProps = {
    primary: positions.primary,
    secondary: positions.secondary,
    showSecondary: committed !== null || phase === "dragging",
    active: gesture?.endpoint ?? null,
    label: offsetLabel(domain, positions.primary),
    primaryTooltip: freshHold ? rewind("rewind.dragLeft") : timeOf(positions.primary),
    secondaryTooltip: timeOf(positions.secondary),
  };

  const verticalThumbProps = (endpoint: Endpoint) => {
    const older = endpoint === "primary" ? positions.primary >= positions.secondary : positions.secondary > positions.primary;
    return {
      ...slider(positions[endpoint]),
      ref: thumbs[endpoint],
      tabIndex: committed ? 0 : -1,
      "aria-label": rewind(older ? "rewind.start" : "rewind.end"),
      "aria-orientation": "vertical" as const,
      ...(committed ? {} : { "aria-disabled": true as const }),
      ...pointerHandlers("vertical", endpoint),
      onKeyDown: keyHandler(endpoint),
    };
  };

  const range = filter.range && (filter.range.since || filter.range.before) ? filter.range : null;
  const label = useMemo(() => (range ? labelOfRange(range) : null), [range]);

  const setDateRange = useCallback(
    (next: DateRange | null) => {
      write(next);
      if (next && (next.since || next.before)) adoptRange(next);
      else {
        letGo();
        dispatch({ type: "jump" });
      }
    },
    [write, adoptRange, letGo, dispatch],
  );
  const openTimeline = useCallback(() => {
    const current = live.current.filterRange;
    if (current && (current.since || current.before)) adoptRange(current);
    else {
      const whole = domainNow();
      if (!whole) return;
      const next = dispatch({ type: "adopt", domain: whole, positions: { primary: 1, secondary: 0 } });
      write(committedRange(next));
    }
    requestAnimationFrame(() => thumbs.primary.current?.focus());
  }, [adoptRange, domainNow, dispatch, write, thumbs.primary]);
  const jumpToNow = useCallback(() => {
    letGo();
    write(null);
    dispatch({ type: "jump" });
  }, [letGo, write, dispatch]);

  return {
    state,
    handleProps,
    scrubberProps,
    verticalThumbProps,
    setDateRange,
    openTimeline,
    jumpToNow,
    range,
    rangeLabel: label,
    timelineStatus: status,
    horizontalTrack,
    verticalTrack,
  };
}
