// The enterprise form's group picker: a searchable checklist of the groups
// the user may invite (with their member counts; their members' addresses
// count as search words), the chosen groups as removable chips, and Clear.
// Chosen groups the user may not invite are listed as restricted. ArrowDown
// and ArrowUp move the highlight with wrap, Enter toggles it, Escape clears
// a search.
import { Check, X } from "lucide";
import { useId, useState, type KeyboardEvent } from "react";
import { Icon } from "../../shared/icons";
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

/** The options a search matches: label, description or a search word, case-insensitively. */
export function matchingGroups(options: readonly GroupOption[], search: string): GroupOption[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [...options];
  return options.filter((o) => [o.label, o.description, ...o.words].some((text) => text.toLowerCase().includes(needle)));
}

export function GroupPicker({ options, chosen, onChange, disabled }: GroupPickerProps) {
  const [search, setSearch] = useState("");
  const [highlight, setHighlight] = useState(0);
  const base = useId();
  const shown = matchingGroups(options, search);
  const at = shown.length === 0 ? -1 : Math.min(highlight, shown.length - 1);
  const toggle = (id: string) => onChange(chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id]);
  const labelOf = (id: string) => options.find((o) => o.id === id)?.label ?? id;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (shown.length === 0) return;
      setHighlight((at + (event.key === "ArrowDown" ? 1 : -1) + shown.length) % shown.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (at >= 0) toggle(shown[at]!.id);
    } else if (event.key === "Escape" && search !== "") {
      // Only the search is cleared; the panel stays open.
      event.preventDefault();
      event.stopPropagation();
      setSearch("");
    }
  };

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
        aria-controls={`${base}-list`}
        aria-label={ct("collections.searchGroups")}
        aria-activedescendant={at >= 0 ? `${base}-option-${at}` : undefined}
        placeholder={ct("collections.searchGroups")}
        value={search}
        disabled={disabled}
        onChange={(event) => {
          setSearch(event.target.value);
          setHighlight(0);
        }}
        onKeyDown={onKeyDown}
      />
      <ul id={`${base}-list`} role="listbox" aria-multiselectable="true" aria-label={ct("collections.groupInvite")} className="collection-group-options">
        {shown.map((o, i) => (
          <li
            key={o.id}
            id={`${base}-option-${i}`}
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
