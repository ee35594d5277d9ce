// The search bar at the top of the history: the search field (12rem,
// 16rem while focused) with the filter button inside it on the left, the
// clear button, a place for the rewind handle at its right end, and the
// filter popover under the button.
import type { ReactNode } from "react";
import type { SearchBarController } from "./controller";
import { FilterPopover } from "./FilterPopover";
import { Glyph } from "./glyphs";
import { ui } from "./messages";
import "./search.css";

export function SearchBar({ controller, rewindHandle }: { controller: SearchBarController; rewindHandle?: ReactNode }) {
  const count = controller.chips.length;
  const open = controller.view !== null;
  const disabled = controller.timeline?.gesture?.axis === "horizontal";
  return (
    <div className="search-bar">
      <div className="search-field" data-disabled={disabled ? "" : undefined}>
        <button
          ref={controller.button}
          type="button"
          className="filter-button"
          aria-label={count > 0 ? ui("filters.buttonActive", { count }) : ui("filters.button")}
          aria-haspopup="dialog"
          aria-expanded={open}
          data-active={count > 0 ? "" : undefined}
          onClick={controller.toggleMenu}
        >
          <Glyph name="filter" />
          {count > 0 && (
            <span className="filter-button-count" aria-hidden="true">
              {count}
            </span>
          )}
        </button>
        <input
          ref={controller.searchInput}
          className="search-input"
          type="text"
          aria-label={ui("historySearch.label")}
          placeholder={ui("historySearch.placeholder")}
          value={controller.text}
          disabled={disabled}
          onChange={(event) => controller.typeText(event.target.value)}
        />
        {controller.text !== "" && (
          <button type="button" className="search-clear" aria-label={ui("historySearch.clear")} onClick={() => controller.typeText("")}>
            <Glyph name="close" />
          </button>
        )}
        {rewindHandle}
      </div>
      <FilterPopover controller={controller} />
    </div>
  );
}
