// The parts every settings row is made of: a section heading, a row with its
// label and control (its description as the row's tooltip), a checkbox row,
// and a notice row. Each is one direct child of the panel, so that the search
// can show and hide it on its own.
import { useId, type ReactNode } from "react";
import { Tooltip } from "../../shared/Tooltip";
import { ROLE_ATTRIBUTE } from "./search";

export function SectionHeading({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <h2 className={className ? `settings-heading ${className}` : "settings-heading"} {...{ [ROLE_ATTRIBUTE]: "heading" }}>
      {children}
    </h2>
  );
}

export interface RowProps {
  label: ReactNode;
  /** Shown as the row's tooltip. */
  description?: string;
  /** The id of the control the label names. */
  controlId?: string;
  children?: ReactNode;
  className?: string;
}

export function SettingsRow({ label, description, controlId, children, className }: RowProps) {
  const body = (wiring: Record<string, unknown>) => (
    <div className={className ? `settings-row ${className}` : "settings-row"} {...wiring}>
      {controlId ? (
        <label className="settings-row-label" htmlFor={controlId}>
          {label}
        </label>
      ) : (
        <span className="settings-row-label">{label}</span>
      )}
      {children !== undefined && <div className="settings-row-control">{children}</div>}
    </div>
  );
  if (description === undefined) return body({});
  return <Tooltip text={description}>{body}</Tooltip>;
}

export interface CheckboxRowProps {
  label: string;
  description?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: () => void;
}

export function CheckboxRow({ label, description, checked, disabled = false, onChange }: CheckboxRowProps) {
  const id = useId();
  return (
    <SettingsRow label={label} {...(description === undefined ? {} : { description })} controlId={id}>
      <input id={id} type="checkbox" checked={checked} disabled={disabled} onChange={onChange} />
    </SettingsRow>
  );
}

/** A notice: its label, an optional badge and the text. */
export function NoticeRow({ label, badge, text }: { label: string; badge?: string; text: string }) {
  return (
    <div className="settings-row settings-notice" role="note">
      <span className="settings-row-label">
        {label}
        {badge !== undefined && <span className="settings-badge">{badge}</span>}
      </span>
      <p className="settings-notice-text">{text}</p>
    </div>
  );
}
