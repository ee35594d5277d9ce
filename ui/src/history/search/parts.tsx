// Pieces the popover's views share: a picker's header with its Back button,
// and the status line of an options read.
import type { ReadStatus } from "../../items/view-state";
import type { SearchBarController } from "./controller";
import { Glyph } from "./glyphs";
import { ui } from "./messages";

export function PickerHeader({ controller, title }: { controller: SearchBarController; title: string }) {
  return (
    <div className="filter-picker-header">
      <button type="button" className="filter-back" aria-label={ui("filters.picker.back")} onClick={() => controller.openView("menu")}>
        <Glyph name="back" />
      </button>
      <h2 className="filter-picker-title">{title}</h2>
    </div>
  );
}

export function StatusLine({ status, empty }: { status: ReadStatus; empty: boolean }) {
  const text =
    status === "loading"
      ? ui("filters.picker.loading")
      : status === "unavailable"
        ? ui("filters.picker.unavailable")
        : status === "ready" && empty
          ? ui("filters.picker.noMatches")
          : null;
  return text === null ? null : (
    <p className="filter-status" role="status">
      {text}
    </p>
  );
}
