// The collections panel's two forms: the create form and the settings form
// of a collection the user may manage. Both carry the name row (an icon
// button that swaps the name field for the icon chooser), the colour
// swatches and the sharing fields, and check a save by the same rules
// (sign-in for sharing, the recipients, an audience for the enterprise form)
// before they call the store; errors show as an alert under the form.
import { nanoid } from "nanoid";
import { useEffect, useId, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { validEmail } from "../../items/client";
import type { Collection, CollectionSettings } from "../../host/item-records";
import { COLLECTION_COLORS, COLLECTION_ICONS } from "../../items/store";
import { MAX_COLLECTION_NAME } from "../../items/view-state";
import { Glyph, isGlyph } from "../search/glyphs";
import { ct, type CollectionKey } from "./messages";
import { SharingFields, type SharingDraft } from "./SharingFields";
import { audienceOf, choiceOf, invalidRecipients, NO_AUDIENCE, saveError, type SharingAccount } from "./sharing";

const iconName = (icon: string) => ct(`collections.icons.${icon}` as CollectionKey);
const validName = (name: string) => name.trim().length >= 1 && name.trim().length <= MAX_COLLECTION_NAME;

/** The icon chooser: the current icon focused; arrows move with wrap, Home and End jump, Escape closes. */
function IconChooser({ current, onChoose, onClose }: { current: string; onChoose(icon: string): void; onClose(): void }) {
  const group = useRef<HTMLDivElement>(null);
  useEffect(() => {
    group.current?.querySelector<HTMLButtonElement>('[aria-pressed="true"]')?.focus();
  }, []);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const buttons = [...(group.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const n = buttons.length;
    const to =
      event.key === "ArrowRight" || event.key === "ArrowDown"
        ? (at + 1) % n
        : event.key === "ArrowLeft" || event.key === "ArrowUp"
          ? (at - 1 + n) % n
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? n - 1
              : null;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      return;
    }
    if (to === null) return;
    event.preventDefault();
    buttons[to]?.focus();
  };
  return (
    <div ref={group} role="group" aria-label={ct("collections.iconChoices")} className="collection-icon-choices" onKeyDown={onKeyDown}>
      {COLLECTION_ICONS.map((icon) => (
        <button
          key={icon}
          type="button"
          className="icon-button"
          aria-label={iconName(icon)}
          aria-pressed={icon === current}
          tabIndex={icon === current ? 0 : -1}
          onClick={() => onChoose(icon)}
        >
          {isGlyph(icon) && <Glyph name={icon} />}
        </button>
      ))}
    </div>
  );
}

export interface FormSeed {
  name: string;
  color: string;
  icon: string;
  sharing: SharingDraft;
}

export const CREATE_SEED: FormSeed = { name: "", color: "blue", icon: "folder", sharing: { visibility: "private", members: [], audience: NO_AUDIENCE } };

export function seedOf(c: Collection): FormSeed {
  return {
    name: c.name,
    color: c.color ?? "blue",
    icon: c.icon ?? "folder",
    sharing: { visibility: c.visibility, members: c.members.map((m) => ({ ...m })), audience: choiceOf(c.audience) },
  };
}

export interface CollectionFormProps {
  /** The collection whose settings are edited; absent for the create form. */
  collection?: Collection;
  account: SharingAccount;
  /** Saves; the error key shown when it fails comes from the caller's kind of form. */
  save(settings: CollectionSettings & { visibility: "private" | "shared" }): Promise<void>;
  onCancel(): void;
  /** Tells the panel that the icon chooser opened or closed (Escape then closes only the chooser). */
  onChooserChange(open: boolean): void;
  /** Below the buttons: the settings form's delete part. */
  footer?: React.ReactNode;
}

export function CollectionForm({ collection, account, save, onCancel, onChooserChange, footer }: CollectionFormProps) {
  const seed = collection ? seedOf(collection) : CREATE_SEED;
  const [name, setName] = useState(seed.name);
  const [color, setColor] = useState(seed.color);
  const [icon, setIcon] = useState(seed.icon);
  const [sharing, setSharing] = useState<SharingDraft>(seed.sharing);
  const [choosing, setChoosing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [attempted, setAttempted] = useState(false);
  const [error, setError] = useState<CollectionKey | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const colourGroup = useId();

  useEffect(() => onChooserChange(choosing), [choosing, onChooserChange]);
  useEffect(() => {
    if (collection) nameField.current?.focus();
    // Only when the settings view opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [collection?.id]);

  const shared = sharing.visibility === "shared";
  const enterpriseForm = account.enterprise !== null;
  // A private collection of an enterprise account stays private: only the hint shows.
  const privateEnterprise = collection !== undefined && enterpriseForm && collection.visibility === "private";
  const blocked = shared && !account.signedIn;
  const ownEmail = account.email ?? collection?.ownerEmail ?? null;
  const invalid = attempted && shared ? invalidRecipients(sharing.members, enterpriseForm ? null : account.email) : new Set<number>();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || !validName(name)) return;
    setAttempted(true);
    const stop = saveError({ visibility: sharing.visibility, members: sharing.members, account, enterpriseForm, audience: sharing.audience });
    if (stop !== null) {
      setError(stop);
      return;
    }
    const settings: CollectionSettings & { visibility: "private" | "shared" } = {
      name: name.trim(),
      color,
      icon,
      visibility: sharing.visibility,
    };
    // A new private collection has no members; a collection's settings always name them.
    // Addresses go out as the store keeps them, trimmed and lower-cased.
    if (shared || collection) settings.members = shared ? sharing.members.map((m) => ({ email: validEmail(m.email) ?? m.email, role: m.role })) : [];
    const owner = ownEmail === null ? null : validEmail(ownEmail);
    if (owner !== null) settings.ownerEmail = owner;
    const audience = shared && account.enterprise ? audienceOf(sharing.audience, account.enterprise, collection?.audience) : null;
    if (audience) settings.audience = audience;
    setBusy(true);
    setError(null);
    try {
      await save(settings);
    } catch (failure) {
      console.error(collection ? "Could not update the collection:" : "Could not create the collection:", failure);
      setError(collection ? "collections.updateError" : "collections.createError");
      setBusy(false);
      return;
    }
    setBusy(false);
  };

  const label = collection ? ct("collections.settings", { name: collection.name }) : ct("collections.new");
  return (
    <form className="collection-form" noValidate aria-label={label} aria-busy={busy || undefined} onSubmit={(event) => void submit(event)}>
      <div className="collection-name-row">
        <button
          type="button"
          className={`icon-button collection-icon-button filter-swatch-${color}`}
          aria-label={ct("collections.iconButton", { name: iconName(icon) })}
          aria-expanded={choosing}
          onClick={() => setChoosing((open) => !open)}
        >
          {isGlyph(icon) && <Glyph name={icon} />}
        </button>
        {choosing ? (
          <IconChooser
            current={icon}
            onChoose={(next) => {
              setIcon(next);
              setChoosing(false);
              requestAnimationFrame(() => nameField.current?.focus());
            }}
            onClose={() => {
              setChoosing(false);
              requestAnimationFrame(() => nameField.current?.focus());
            }}
          />
        ) : (
          <input
            ref={nameField}
            type="text"
            className="collection-name"
            aria-label={ct("collections.name")}
            placeholder={ct("collections.name")}
            maxLength={MAX_COLLECTION_NAME}
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        )}
      </div>
      <div role="radiogroup" aria-label={ct("collections.color")} className="collection-colours">
        {COLLECTION_COLORS.map((c) => (
          <label key={c} className={`collection-swatch filter-swatch-${c}`} title={ct(`collections.colors.${c}` as CollectionKey)}>
            <input type="radio" name={colourGroup} checked={color === c} aria-label={ct(`collections.colors.${c}` as CollectionKey)} onChange={() => setColor(c)} />
          </label>
        ))}
      </div>
      {privateEnterprise ? (
        <p className="collection-hint">{ct("collections.privateEnterpriseHint")}</p>
      ) : (
        <SharingFields
          draft={sharing}
          onChange={(draft) => {
            setSharing(draft);
            if (error === "collections.fixMembers" || error === "collections.audienceRequired" || error === "collections.signInToShare") setError(null);
          }}
          account={account}
          withVisibility={!collection || !enterpriseForm}
          invalid={invalid}
          attempted={attempted}
          disabled={busy || (collection !== undefined && collection.visibility === "shared" && !account.signedIn)}
        />
      )}
      {collection && blocked && <p className="collection-hint">{ct("collections.signInToShare")}</p>}
      {/* The enterprise fields give the missing audience their own alert. */}
      {error !== null && error !== "collections.audienceRequired" && (
        <p className="collection-alert" role="alert">
          {ct(error)}
        </p>
      )}
      <div className="collection-form-buttons">
        <button type="button" onClick={onCancel}>
          {ct("collections.cancel")}
        </button>
        <button type="submit" className="button-primary" disabled={busy || !validName(name) || blocked}>
          {ct(collection ? "collections.save" : "collections.create")}
        </button>
      </div>
      {footer}
    </form>
  );
}

export const newCollectionId = () => nanoid();
