// The date picker: quick ranges, the From and To fields (a value or "Now",
// turned into a date-and-time input with second steps while edited), the
// validation alert, Apply and the way into the rewind timeline.
import type { SearchBarController } from "./controller";
import {
  choosePreset,
  DATE_PRESETS,
  draftOutcome,
  editField,
  fieldInvalid,
  type DateDraft,
  type DateField,
  type DatePreset,
} from "./date-range";
import { ui, type UikitKey } from "./messages";
import { PickerHeader } from "./parts";

const PRESET_TEXT: Record<DatePreset, UikitKey> = {
  oneHour: "filters.picker.oneHour",
  today: "filters.picker.today",
  sevenDays: "filters.picker.sevenDays",
  thirtyDays: "filters.picker.thirtyDays",
};

/** A field's text as the closed field shows it. */
const shown = (text: string) => text.replace("T", " ");

function DateFieldView({
  which,
  draft,
  setDraft,
}: {
  which: DateField;
  draft: DateDraft;
  setDraft: SearchBarController["setDraft"];
}) {
  const f = draft[which];
  const label = ui(which === "from" ? "filters.picker.from" : "filters.picker.to");
  const showDefault = which === "to" || f.text === "";
  const id = `filter-date-${which}`;
  // The side text describes the field; the label alone names it.
  const sideId = `${id}-default`;
  const described = showDefault ? { "aria-describedby": sideId } : {};
  return (
    <div className="filter-date-field">
      <div className="filter-date-heading">
        <label htmlFor={id}>
          {label}
        </label>
        {showDefault && (
          <span id={sideId} className="filter-date-default">
            {ui("filters.picker.default")}
          </span>
        )}
      </div>
      {draft.editing === which ? (
        <input
          id={id}
          type="datetime-local"
          step={1}
          autoFocus
          value={f.bad ? "" : f.text}
          aria-invalid={fieldInvalid(f)}
          {...described}
          onChange={(event) => {
            const input = event.currentTarget;
            setDraft((d) => editField(d, which, input.value, input.value === "" && input.validity.badInput));
          }}
          onBlur={() => setDraft((d) => (d.editing === which ? { ...d, editing: null } : d))}
        />
      ) : (
        <button
          id={id}
          type="button"
          className="filter-date-value"
          aria-invalid={fieldInvalid(f)}
          {...described}
          onClick={() => setDraft((d) => ({ ...d, editing: which }))}
        >
          {f.text === "" ? ui("filters.picker.now") : shown(f.text)}
        </button>
      )}
    </div>
  );
}

export function DatePicker({ controller }: { controller: SearchBarController }) {
  const { draft, setDraft, timeline } = controller;
  // An empty To is the moment of the check: read again on every change and at Apply.
  const outcome = draftOutcome(draft, Date.now());
  const error = outcome.error === "invalid" ? ui("filters.date.invalid") : outcome.error === "reversed" ? ui("filters.date.reversed") : null;
  return (
    <div className="filter-picker filter-date">
      <PickerHeader controller={controller} title={ui("filters.picker.dateRangeTitle")} />
      <div className="filter-presets" role="group" aria-label={ui("filters.picker.presetsLabel")}>
        {DATE_PRESETS.map((preset) => (
          <button
            key={preset}
            type="button"
            className="filter-preset"
            aria-pressed={draft.preset === preset}
            onClick={() => setDraft((d) => choosePreset(d, preset, Date.now()))}
          >
            {ui(PRESET_TEXT[preset])}
          </button>
        ))}
      </div>
      <DateFieldView which="from" draft={draft} setDraft={setDraft} />
      <DateFieldView which="to" draft={draft} setDraft={setDraft} />
      {error !== null && (
        <p className="filter-date-error" role="alert">
          {error}
        </p>
      )}
      <div className="filter-date-actions">
        <button
          type="button"
          className="filter-apply"
          disabled={error !== null}
          onClick={() => {
            const applied = draftOutcome(draft, Date.now());
            if (applied.range) controller.applyRange(applied.range);
          }}
        >
          {ui("filters.picker.apply")}
        </button>
        <button
          type="button"
          className="filter-use-timeline"
          disabled={timeline?.status !== "ready"}
          onClick={() => {
            timeline?.openTimeline();
            controller.closePopover();
          }}
        >
          {ui("filters.picker.useTimeline")}
        </button>
      </div>
    </div>
  );
}
