// The rewind timeline's parts: the handle at the end of the search field,
// the horizontal rail over the field while the handle is dragged, the
// vertical rail along the panel's left edge while the timeline is not idle
// (0 at its top), and the range bar with "Jump to now" while the filter has
// a range (the horizontal rail's tooltip is the dragged end's). Each rail has seven dots, the filled span between the two ends
// with the dots inside it marked, and a thumb per end.
import { History, MoveHorizontal } from "lucide";
import type { CSSProperties } from "react";
import { Icon } from "../../shared/icons";
import { rewind } from "./messages";
import type { RewindTimeline } from "./use-rewind-timeline";

const DOTS = [1, 2, 3, 4, 5, 6, 7].map((n) => n / 7);

function Dots({ from, to, shown }: { from: number; to: number; shown: boolean }) {
  return (
    <>
      {DOTS.map((at) => (
        <span key={at} className="rewind-dot" style={{ "--at": at } as CSSProperties} data-inside={shown && at >= from && at <= to ? "" : undefined} />
      ))}
    </>
  );
}

export function RewindHandle({ timeline }: { timeline: RewindTimeline }) {
  const { handleProps, state } = timeline;
  return (
    <>
      <div className="rewind-handle" {...handleProps} data-held={state.gesture?.axis === "horizontal" ? "" : undefined}>
        <Icon glyph={MoveHorizontal} size="small" />
      </div>
      {state.gesture?.axis === "horizontal" && <HorizontalRail timeline={timeline} />}
    </>
  );
}

function HorizontalRail({ timeline }: { timeline: RewindTimeline }) {
  const { scrubberProps: s, horizontalTrack } = timeline;
  const from = Math.min(s.primary, s.secondary);
  const to = Math.max(s.primary, s.secondary);
  return (
    <div className="rewind-hrail" aria-hidden="true">
      <span className="rewind-offset">{s.label}</span>
      <div className="rewind-htrack" ref={horizontalTrack}>
        {s.showSecondary && <span className="rewind-span" style={{ "--from": from, "--to": to } as CSSProperties} />}
        <Dots from={from} to={to} shown={s.showSecondary} />
        <span className="rewind-hthumb" style={{ "--at": s.primary } as CSSProperties} data-active={s.active === "primary" ? "" : undefined}>
          <span className="rewind-tip">{s.primaryTooltip}</span>
        </span>
        {s.showSecondary && (
          <span className="rewind-hthumb" style={{ "--at": s.secondary } as CSSProperties} />
        )}
      </div>
    </div>
  );
}

export function VerticalRail({ timeline }: { timeline: RewindTimeline }) {
  const { state, scrubberProps: s, verticalThumbProps, verticalTrack } = timeline;
  if (state.phase === "idle") return null;
  const from = Math.min(s.primary, s.secondary);
  const to = Math.max(s.primary, s.secondary);
  const thumb = (endpoint: "primary" | "secondary", tip: string) => {
    const { ref, ...props } = verticalThumbProps(endpoint);
    const dragged = state.gesture?.axis === "vertical" && state.gesture.endpoint === endpoint;
    return (
      <div
        ref={ref}
        className="rewind-vthumb"
        style={{ "--at": s[endpoint] } as CSSProperties}
        data-dragged={dragged ? "" : undefined}
        {...props}
      >
        <span className="rewind-tip" aria-hidden="true">
          {tip}
        </span>
      </div>
    );
  };
  return (
    <div className="rewind-vrail" role="group" aria-label={rewind("rewind.range")}>
      <div className="rewind-vtrack" ref={verticalTrack}>
        {s.showSecondary && <span className="rewind-span" style={{ "--from": from, "--to": to } as CSSProperties} />}
        <Dots from={from} to={to} shown={s.showSecondary} />
        {thumb("primary", s.primaryTooltip)}
        {s.showSecondary && thumb("secondary", s.secondaryTooltip)}
      </div>
    </div>
  );
}

export function RangeBar({ timeline }: { timeline: RewindTimeline }) {
  if (!timeline.range) return null;
  return (
    <div className="rewind-bar">
      <div className="rewind-bar-status" role="status">
        <Icon glyph={History} size="small" />
        <span>{timeline.rangeLabel}</span>
      </div>
      <button type="button" className="button-ghost" onClick={timeline.jumpToNow}>
        {rewind("rewind.jumpToNow")}
      </button>
    </div>
  );
}
