// A searchable picker of the Enterprise tab: the chosen entries (as removable
// chips when several may be chosen, else the one name) or "None", Clear, a
// search field and the list of options it matches. It picks the members to
// add to a group (several) and an invitation's group (one). ArrowDown and
// ArrowUp move the highlight with wrap, Enter picks it.
import { Check, X } from "lucide";
import { useId } from "react";
import { Icon } from "../../../shared/icons";
import { useSearchableList } from "../../../shared/searchable-list";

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
  const base = useId();
  const labelOf = (id: string) => options.find((o) => o.id === id)?.label ?? id;
  const pick = (id: string) => {
    if (multiple) onChange(chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id]);
    else onChange(chosen.includes(id) ? [] : [id]);
  };
  const off = disabled || options.length === 0;
  const list = useSearchableList({ options, matches: (o, needle) => o.label.toLowerCase().includes(needle), pick: (o) => pick(o.id) });
  const { shown, at } = list;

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
            aria-controls={list.listId}
            aria-label={texts.search}
            aria-activedescendant={at >= 0 ? list.optionId(at) : undefined}
            placeholder={texts.search}
            value={list.search}
            disabled={off}
            onChange={(event) => list.setSearch(event.target.value)}
            onKeyDown={list.onKeyDown}
          />
          <ul id={list.listId} role="listbox" aria-multiselectable={multiple} aria-label={texts.label} className="enterprise-options">
            {shown.map((o, i) => (
              <li
                key={o.id}
                id={list.optionId(i)}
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
