// The tags, sources and types pickers: a header with Back, a search field
// for tags and sources, the status line, and the options as toggle buttons
// with their counts, read from the data layer's filter options within the
// collection scope. Past 20 chosen tags (or sources) the others are disabled.
import type { FilterOption } from "../../host/item-records";
import { useFilterOptionsList } from "../../items/view-state";
import { chosenOptionIds, isItemType, optionDisabled, toggleOption, typeLabel, type OptionDimension } from "./chips";
import { optionsScope, type SearchBarController } from "./controller";
import { Glyph } from "./glyphs";
import { ui, type UikitKey } from "./messages";
import { OptionList } from "./OptionList";
import { PickerHeader, StatusLine } from "./parts";

const TITLES: Record<OptionDimension, UikitKey> = {
  tags: "filters.picker.tagsTitle",
  sources: "filters.picker.sourceAppTitle",
  types: "filters.picker.typeTitle",
};

function OptionBadge({ dimension, option }: { dimension: OptionDimension; option: FilterOption }) {
  const tint = dimension === "types" ? "violet" : "primary";
  let icon = <Glyph name={dimension === "tags" ? "tag" : dimension === "types" ? "type" : "app"} />;
  if (option.iconPng) icon = <img src={option.iconPng} alt="" width={16} height={16} />;
  return <span className={`filter-badge filter-badge-${tint}`}>{icon}</span>;
}

export function OptionPicker({ dimension, controller }: { dimension: OptionDimension; controller: SearchBarController }) {
  const { filterState, pickerText, pickerSearch } = controller;
  const chosen = chosenOptionIds(filterState.filter, dimension);
  const searchable = dimension !== "types";
  const list = useFilterOptionsList({
    dimension,
    ...optionsScope(filterState.filter),
    ...(searchable && pickerSearch !== "" ? { search: pickerSearch } : {}),
    selected: chosen,
  });
  const options = dimension === "types" ? list.options.filter((o) => isItemType(o.id)) : list.options;
  const placeholder = dimension === "sources" ? ui("filters.picker.searchApps") : ui("filters.picker.search");

  return (
    <div className="filter-picker">
      <PickerHeader controller={controller} title={ui(TITLES[dimension])} />
      {searchable && (
        <input
          className="filter-picker-search"
          type="search"
          data-autofocus=""
          aria-label={ui("filters.picker.search")}
          placeholder={placeholder}
          value={pickerText}
          onChange={(event) => controller.typePickerText(event.target.value)}
        />
      )}
      <StatusLine status={list.status} empty={options.length === 0} />
      {options.length > 0 && (
        <OptionList
          options={options}
          keyOf={(option) => option.id}
          hasMore={list.hasMore}
          loadMore={list.loadMore}
          renderOption={(option, index) => {
            const pressed = chosen.includes(option.id);
            return (
              <button
                type="button"
                className="filter-option"
                data-option-index={index}
                data-first-option={index === 0 ? "" : undefined}
                aria-pressed={pressed}
                disabled={optionDisabled(chosen, dimension, option.id)}
                onClick={() => toggleOption(filterState, dimension, option.id)}
              >
                <OptionBadge dimension={dimension} option={option} />
                <span className="filter-option-label">{dimension === "types" && isItemType(option.id) ? typeLabel(option.id) : option.label}</span>
                <span className="filter-option-count">{option.count}</span>
                <span className="filter-option-check">{pressed && <Glyph name="check" />}</span>
              </button>
            );
          }}
        />
      )}
    </div>
  );
}
