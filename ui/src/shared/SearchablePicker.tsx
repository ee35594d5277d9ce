// A searchable picker: the chosen entries (as removable chips when several
// may be chosen, else the one name) or "None", Clear, a search field as a
// combobox and the listbox of the options it matches, each with its check
// and, where it has one, its description. The search and keyboard rules are
// the searchable list's. It picks the groups a collection is shared with, the
// members added to an enterprise group and an invitation's group.
import { Check, X } from "lucide";
import { useId } from "react";
import { Icon } from "./icons";
import { useSearchableList } from "./searchable-list";
import "./searchable-picker.css";

export interface PickerOption {
  id: string;
  label: string;
  description?: string;
  /** Further texts a search may match, such as a group's members' addresses. */
  words?: readonly string[];
}

export interface PickerTexts {
  label: string;
  /** Shown beside the label, and describing the picker. */
  hint?: string;
  search: string;
  none: string;
  /** Shown instead of the search when there is nothing to pick. */
  empty?: string;
  noMatch: string;
  clear: string;
  remove?: (label: string) => string;
}

export interface SearchablePickerProps {
  options: readonly PickerOption[];
  chosen: readonly string[];
  onChange(ids: string[]): void;
  multiple: boolean;
  disabled: boolean;
  texts: PickerTexts;
  /** Escape clears a search without closing what holds the picker. */
  escapeClears?: boolean;
}

/** Whether an option matches a search: its label, description or a further word holds it, case-insensitively. */
const optionMatches = (o: PickerOption, needle: string) =>
  [o.label, o.description ?? "", ...(o.words ?? [])].some((text) => text.toLowerCase().includes(needle));

export function SearchablePicker({ options, chosen, onChange, multiple, disabled, texts, escapeClears = false }: SearchablePickerProps) {
  const base = useId();
  const labelOf = (id: string) => options.find((o) => o.id === id)?.label ?? id;
  const pick = (id: string) => {
    if (multiple) onChange(chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id]);
    else onChange(chosen.includes(id) ? [] : [id]);
  };
  const list = useSearchableList({ options, matches: optionMatches, pick: (o) => pick(o.id), escapeClears });
  const { shown, at } = list;
  const hintId = texts.hint === undefined ? undefined : `${base}-hint`;

  return (
    <div className="search-picker" role="group" aria-labelledby={`${base}-label`} aria-describedby={hintId}>
      <div className="search-picker-head">
        <span id={`${base}-label`} className="search-picker-label">
          {texts.label}
        </span>
        {hintId && (
          <span id={hintId} className="search-picker-muted">
            {texts.hint}
          </span>
        )}
      </div>
      <div className="search-picker-chips">
        {chosen.length === 0 ? (
          <span className="search-picker-muted">{texts.none}</span>
        ) : (
          <>
            {chosen.map((id) => (
              <span key={id} className="search-picker-chip">
                {labelOf(id)}
                {multiple && (
                  <button
                    type="button"
                    className="icon-button icon-button-small"
                    aria-label={texts.remove?.(labelOf(id)) ?? labelOf(id)}
                    disabled={disabled}
                    onClick={() => pick(id)}
                  >
                    <Icon glyph={X} size="small" />
                  </button>
                )}
              </span>
            ))}
            <button type="button" className="search-picker-link-button" disabled={disabled} onClick={() => onChange([])}>
              {texts.clear}
            </button>
          </>
        )}
      </div>
      {options.length === 0 && texts.empty !== undefined ? (
        <p className="search-picker-muted">{texts.empty}</p>
      ) : (
        <>
          <input
            type="search"
            role="combobox"
            aria-expanded="true"
            aria-controls={list.listId}
            aria-label={texts.search}
            aria-activedescendant={at >= 0 ? list.optionId(at) : undefined}
            placeholder={texts.search}
            value={list.search}
            disabled={disabled}
            onChange={(event) => list.setSearch(event.target.value)}
            onKeyDown={list.onKeyDown}
          />
          <ul id={list.listId} role="listbox" aria-multiselectable={multiple} aria-label={texts.label} className="search-picker-options">
            {shown.map((o, i) => (
              <li
                key={o.id}
                id={list.optionId(i)}
                role="option"
                aria-selected={chosen.includes(o.id)}
                aria-disabled={disabled || undefined}
                data-highlighted={i === at || undefined}
                className="search-picker-option"
                onClick={() => !disabled && pick(o.id)}
              >
                <span className="search-picker-check">{chosen.includes(o.id) && <Icon glyph={Check} size="small" />}</span>
                <span className="search-picker-name">{o.label}</span>
                {o.description !== undefined && <span className="search-picker-muted">{o.description}</span>}
              </li>
            ))}
          </ul>
          {shown.length === 0 && <p className="search-picker-muted">{texts.noMatch}</p>}
        </>
      )}
    </div>
  );
}
