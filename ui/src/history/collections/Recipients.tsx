// The invite-by-e-mail part of the sharing fields: the address field with
// its Add button (Enter adds too) and the error it raised, shown until the
// field is edited; then the recipients, each with its access and a remove
// button, or the text for none.
import { X } from "lucide";
import { useId, useState, type KeyboardEvent } from "react";
import { Icon } from "../../shared/icons";
import { ct, type CollectionKey } from "./messages";
import { addError, type AddCheck, type Recipient, type Role } from "./sharing";

export interface RecipientsProps {
  recipients: Recipient[];
  onChange(recipients: Recipient[]): void;
  check: Omit<AddCheck, "listed">;
  /** The rows a save refused, highlighted. */
  invalid: ReadonlySet<number>;
  emptyText: CollectionKey;
  disabled?: boolean;
}

export function Recipients({ recipients, onChange, check, invalid, emptyText, disabled = false }: RecipientsProps) {
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<CollectionKey | null>(null);
  const errorId = useId();

  const add = () => {
    if (typed.trim() === "") return;
    const reason = addError(typed, { ...check, listed: recipients });
    if (reason !== null) {
      setError(reason);
      return;
    }
    onChange([...recipients, { email: typed.trim(), role: "viewer" }]);
    setTyped("");
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    add();
  };
  const setRole = (at: number, role: Role) => onChange(recipients.map((r, i) => (i === at ? { ...r, role } : r)));

  return (
    <div className="collection-recipients">
      <div className="collection-invite">
        <input
          type="email"
          aria-label={ct("collections.invitePeople")}
          placeholder={ct("collections.emailPlaceholder")}
          value={typed}
          disabled={disabled}
          aria-invalid={error !== null || undefined}
          aria-describedby={error !== null ? errorId : undefined}
          onChange={(event) => {
            setTyped(event.target.value);
            setError(null);
          }}
          onKeyDown={onKeyDown}
        />
        <button type="button" disabled={disabled || typed.trim() === ""} onClick={add}>
          {ct("collections.addPerson")}
        </button>
      </div>
      {error !== null && (
        <p id={errorId} className="collection-field-error" role="alert">
          {ct(error)}
        </p>
      )}
      {recipients.length === 0 ? (
        <p className="collection-hint">{ct(emptyText)}</p>
      ) : (
        <ul className="collection-recipient-list">
          {recipients.map((r, i) => (
            <li key={`${i}:${r.email}`} className="collection-recipient" data-invalid={invalid.has(i) || undefined}>
              <span className="collection-recipient-email">{r.email}</span>
              <select
                aria-label={ct("collections.roleFor", { email: r.email })}
                aria-invalid={invalid.has(i) || undefined}
                value={r.role}
                disabled={disabled}
                onChange={(event) => setRole(i, event.target.value as Role)}
              >
                <option value="viewer">{ct("collections.roles.viewer")}</option>
                <option value="editor">{ct("collections.roles.editor")}</option>
              </select>
              <button
                type="button"
                className="icon-button"
                aria-label={ct("collections.removeRecipientEmail", { email: r.email })}
                disabled={disabled}
                onClick={() => onChange(recipients.filter((_, k) => k !== i))}
              >
                <Icon glyph={X} size="small" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
