// The enterprise form's group picker: a searchable checklist of the groups
// the user may invite (with their member counts; their members' addresses
// count as search words), the chosen groups as removable chips, and Clear.
// Chosen groups the user may not invite are listed as restricted. ArrowDown
// and ArrowUp move the highlight with wrap, Enter toggles it, Escape clears
// a search.
import { Check, X } from "lucide";
import { useId } from "react";
import { Icon } from "../../shared/icons";
import { useSearchableList } from "../../shared/searchable-list";
import { ct } from "./messages";

export interface GroupOption {
  id: string;
  label: string;
  description: string;
  words: string[];
}

export interface GroupPickerProps {
  options: GroupOption[];
  chosen: string[];
  onChange(ids: string[]): void;
  disabled: boolean;
}

/** Whether a group matches a search: its label, description or a search word holds it, case-insensitively. */
const groupMatches = (o: GroupOption, needle: string) => [o.label, o.description, ...o.words].some((text) => text.toLowerCase().includes(needle));

export function GroupPicker({ options, chosen, onChange, disabled }: GroupPickerProps) {
  const base = useId();
  const toggle = (id: string) => onChange(chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id]);
  const labelOf = (id: string) => options.find((o) => o.id === id)?.label ?? id;
  // Escape clears only the search; the panel stays open.
  const list = useSearchableList({ options, matches: groupMatches, pick: (o) => toggle(o.id), escapeClears: true });
  const { shown, at } = list;

  return (
    <div className="collection-groups" role="group" aria-labelledby={`${base}-label`} aria-describedby={`${base}-hint`}>
      <div className="collection-groups-head">
        <span id={`${base}-label`} className="collection-field-label">
          {ct("collections.groupInvite")}
        </span>
        <span id={`${base}-hint`} className="collection-hint">
          {ct("collections.groupInviteHint")}
        </span>
      </div>
      <div className="collection-group-chips">
        {chosen.length === 0 ? (
          <span className="collection-hint">{ct("collections.none")}</span>
        ) : (
          <>
            {chosen.map((id) => (
              <span key={id} className="collection-group-chip">
                {labelOf(id)}
                <button
                  type="button"
                  className="icon-button"
                  aria-label={ct("collections.removeGroup", { name: labelOf(id) })}
                  disabled={disabled}
                  onClick={() => toggle(id)}
                >
                  <Icon glyph={X} size="small" />
                </button>
              </span>
            ))}
            <button type="button" className="collection-link-button" disabled={disabled} onClick={() => onChange([])}>
              {ct("collections.clear")}
            </button>
          </>
        )}
      </div>
      <input
        type="search"
        role="combobox"
        aria-expanded="true"
        aria-controls={list.listId}
        aria-label={ct("collections.searchGroups")}
        aria-activedescendant={at >= 0 ? list.optionId(at) : undefined}
        placeholder={ct("collections.searchGroups")}
        value={list.search}
        disabled={disabled}
        onChange={(event) => list.setSearch(event.target.value)}
        onKeyDown={list.onKeyDown}
      />
      <ul id={list.listId} role="listbox" aria-multiselectable="true" aria-label={ct("collections.groupInvite")} className="collection-group-options">
        {shown.map((o, i) => (
          <li
            key={o.id}
            id={list.optionId(i)}
            role="option"
            aria-selected={chosen.includes(o.id)}
            aria-disabled={disabled || undefined}
            data-highlighted={i === at || undefined}
            className="collection-group-option"
            onClick={() => !disabled && toggle(o.id)}
          >
            <span className="collection-group-check">{chosen.includes(o.id) && <Icon glyph={Check} size="small" />}</span>
            <span className="collection-group-name">{o.label}</span>
            <span className="collection-hint">{o.description}</span>
          </li>
        ))}
      </ul>
      {shown.length === 0 && <p className="collection-hint">{ct("collections.noMatchingGroups")}</p>}
    </div>
  );
}
