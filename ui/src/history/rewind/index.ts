// The rewind timeline as the history panel uses it: the hook and its parts.
export { useRewindTimeline, type RewindTimeline } from "./use-rewind-timeline";
export { RangeBar, RewindHandle, VerticalRail } from "./RewindParts";
import "./rewind.css";
