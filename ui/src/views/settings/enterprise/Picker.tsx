// A searchable picker of the Enterprise tab: the chosen entries (as removable
// chips when several may be chosen, else the one name) or "None", Clear, a
// search field and the list of options it matches. It picks the members to
// add to a group (several) and an invitation's group (one). ArrowDown and
// ArrowUp move the highlight with wrap, Enter picks it.
import { Check, X } from "lucide";
import { useId, useState, type KeyboardEvent } from "react";
import { Icon } from "../../../shared/icons";

export interface PickerOption {
  id: string;
  label: string;
}

export interface PickerTexts {
  label: string;
  search: string;
  none: string;
  /** Shown when there is nothing to pick. */
  empty: string;
  noMatch: string;
  clear: string;
  remove?: (label: string) => string;
}

export interface PickerProps {
  options: PickerOption[];
  chosen: string[];
  onChange(ids: string[]): void;
  multiple: boolean;
  disabled: boolean;
  texts: PickerTexts;
}

export function Picker({ options, chosen, onChange, multiple, disabled, texts }: PickerProps) {
  const [search, setSearch] = useState("");
  const [highlight, setHighlight] = useState(0);
  const base = useId();
  const needle = search.trim().toLowerCase();
  const shown = needle === "" ? options : options.filter((o) => o.label.toLowerCase().includes(needle));
  const at = shown.length === 0 ? -1 : Math.min(highlight, shown.length - 1);
  const labelOf = (id: string) => options.find((o) => o.id === id)?.label ?? id;
  const pick = (id: string) => {
    if (multiple) onChange(chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id]);
    else onChange(chosen.includes(id) ? [] : [id]);
  };
  const off = disabled || options.length === 0;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (shown.length > 0) setHighlight((at + (event.key === "ArrowDown" ? 1 : -1) + shown.length) % shown.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (at >= 0) pick(shown[at]!.id);
    }
  };

  return (
    <div className="enterprise-picker" role="group" aria-labelledby={`${base}-label`}>
      <span id={`${base}-label`} className="enterprise-field-label">
        {texts.label}
      </span>
      <div className="enterprise-chips">
        {chosen.length === 0 ? (
          <span className="settings-muted">{texts.none}</span>
        ) : (
          <>
            {chosen.map((id) =>
              multiple ? (
                <span key={id} className="enterprise-chip">
                  {labelOf(id)}
                  <button
                    type="button"
                    className="icon-button icon-button-small"
                    aria-label={texts.remove?.(labelOf(id)) ?? labelOf(id)}
                    disabled={disabled}
                    onClick={() => pick(id)}
                  >
                    <Icon glyph={X} size="small" />
                  </button>
                </span>
              ) : (
                <span key={id} className="enterprise-chip">
                  {labelOf(id)}
                </span>
              ),
            )}
            <button type="button" className="enterprise-link-button" disabled={disabled} onClick={() => onChange([])}>
              {texts.clear}
            </button>
          </>
        )}
      </div>
      {options.length === 0 ? (
        <p className="settings-muted">{texts.empty}</p>
      ) : (
        <>
          <input
            type="search"
            role="combobox"
            aria-expanded="true"
            aria-controls={`${base}-list`}
            aria-label={texts.search}
            aria-activedescendant={at >= 0 ? `${base}-option-${at}` : undefined}
            placeholder={texts.search}
            value={search}
            disabled={off}
            onChange={(event) => {
              setSearch(event.target.value);
              setHighlight(0);
            }}
            onKeyDown={onKeyDown}
          />
          <ul id={`${base}-list`} role="listbox" aria-multiselectable={multiple} aria-label={texts.label} className="enterprise-options">
            {shown.map((o, i) => (
              <li
                key={o.id}
                id={`${base}-option-${i}`}
                role="option"
                aria-selected={chosen.includes(o.id)}
                aria-disabled={off || undefined}
                data-highlighted={i === at || undefined}
                className="enterprise-option"
                onClick={() => !off && pick(o.id)}
              >
                <span className="enterprise-option-check">{chosen.includes(o.id) && <Icon glyph={Check} size="small" />}</span>
                {o.label}
              </li>
            ))}
          </ul>
          {shown.length === 0 && <p className="settings-muted">{texts.noMatch}</p>}
        </>
      )}
    </div>
  );
}
