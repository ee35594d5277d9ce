// The sharing fields of the create form and the settings view: the personal
// form (visibility, then people invited by e-mail with their access) and the
// enterprise form (everyone at the enterprise, groups, their access, then
// people the user may invite), with the hints and the audience alert.
import { useId } from "react";
import { SearchablePicker, type PickerOption } from "../../shared/SearchablePicker";
import { ct } from "./messages";
import { Recipients } from "./Recipients";
import {
  hasAudience,
  invitableGroups,
  invitablePeople,
  mayShareWithEveryone,
  type AudienceChoice,
  type EnterpriseView,
  type Recipient,
  type Role,
  type SharingAccount,
} from "./sharing";

export interface SharingDraft {
  visibility: "private" | "shared";
  members: Recipient[];
  audience: AudienceChoice;
}

export interface SharingFieldsProps {
  draft: SharingDraft;
  onChange(draft: SharingDraft): void;
  account: SharingAccount;
  /** The visibility pair shows (the create form, and the personal form of a collection). */
  withVisibility: boolean;
  /** The rows a save refused. */
  invalid: ReadonlySet<number>;
  /** A save was tried: the audience alert may show. */
  attempted: boolean;
  disabled: boolean;
}

function VisibilityPair({ draft, onChange, account, disabled }: Pick<SharingFieldsProps, "draft" | "onChange" | "account" | "disabled">) {
  const name = useId();
  const set = (visibility: SharingDraft["visibility"]) => onChange({ ...draft, visibility });
  return (
    <div role="radiogroup" aria-label={ct("collections.visibility")} className="collection-visibility">
      <label>
        <input type="radio" name={name} checked={draft.visibility === "private"} disabled={disabled} onChange={() => set("private")} />
        {ct("collections.private")}
      </label>
      <label>
        <input
          type="radio"
          name={name}
          checked={draft.visibility === "shared"}
          disabled={disabled || !account.signedIn}
          onChange={() => set("shared")}
        />
        {ct("collections.shared")}
      </label>
      {!account.signedIn && <p className="collection-hint">{ct("collections.signInToShare")}</p>}
    </div>
  );
}

const RoleOptions = () => (
  <>
    <option value="viewer">{ct("collections.roles.viewer")}</option>
    <option value="editor">{ct("collections.roles.editor")}</option>
  </>
);

/** The groups the user may invite, with their member counts (their members' addresses count as search words), and the chosen ones the user may not, as restricted. */
function groupOptions(view: EnterpriseView, chosen: readonly string[]): PickerOption[] {
  const invitable = invitableGroups(view);
  const options: PickerOption[] = invitable.map((g) => ({
    id: g.id,
    label: g.name,
    description: ct("collections.groupMembers", { count: g.members.length }),
    words: g.members.map((m) => m.email),
  }));
  for (const id of chosen)
    if (!invitable.some((g) => g.id === id))
      options.push({
        id,
        label: view.groups.find((g) => g.id === id)?.name ?? id,
        description: ct("collections.groupRestricted"),
        words: [],
      });
  return options;
}

function EnterpriseFields({ draft, onChange, account, invalid, attempted, disabled, view }: SharingFieldsProps & { view: EnterpriseView }) {
  const { audience } = draft;
  const setAudience = (change: Partial<AudienceChoice>) => onChange({ ...draft, audience: { ...audience, ...change } });
  const people = invitablePeople(view, account.email);
  const options = groupOptions(view, audience.groupIds);
  const everyone = mayShareWithEveryone(view);
  const canInviteAnyone = people.size > 0 || invitableGroups(view).length > 0 || everyone;
  const missing = attempted && !hasAudience(audience) && draft.members.length === 0;
  return (
    <div className="collection-sharing">
      {everyone && (
        <label className="collection-check">
          <input
            type="checkbox"
            checked={audience.everyone}
            disabled={disabled}
            onChange={(event) => setAudience(event.target.checked ? { everyone: true, groupIds: [] } : { everyone: false })}
          />
          {ct("collections.audienceEnterprise", { name: view.enterprise.name })}
        </label>
      )}
      {options.length > 0 && (
        <SearchablePicker
          options={options}
          chosen={audience.groupIds}
          onChange={(groupIds) => setAudience({ groupIds })}
          multiple
          disabled={disabled || audience.everyone}
          // Escape clears only the search; the panel stays open.
          escapeClears
          texts={{
            label: ct("collections.groupInvite"),
            hint: ct("collections.groupInviteHint"),
            search: ct("collections.searchGroups"),
            none: ct("collections.none"),
            noMatch: ct("collections.noMatchingGroups"),
            clear: ct("collections.clear"),
            remove: (name) => ct("collections.removeGroup", { name }),
          }}
        />
      )}
      {hasAudience(audience) && (
        <label className="collection-field">
          {ct("collections.groupAccess")}
          <select value={audience.role} disabled={disabled} onChange={(event) => setAudience({ role: event.target.value as Role })}>
            <RoleOptions />
          </select>
        </label>
      )}
      <Recipients
        recipients={draft.members}
        onChange={(members) => onChange({ ...draft, members })}
        check={{ ownEmail: account.email, eligible: people }}
        invalid={invalid}
        emptyText="collections.noRecipients"
        disabled={disabled}
      />
      {missing ? (
        <p className="collection-alert" role="alert">
          {ct(canInviteAnyone ? "collections.audienceRequired" : "collections.noInvitablePeople")}
        </p>
      ) : (
        !canInviteAnyone && <p className="collection-hint">{ct("collections.noInvitablePeople")}</p>
      )}
    </div>
  );
}

export function SharingFields(props: SharingFieldsProps) {
  const { draft, account, withVisibility, disabled } = props;
  const view = account.enterprise;
  const visibility = withVisibility && <VisibilityPair {...props} />;
  if (draft.visibility === "private")
    return (
      <div className="collection-sharing">
        {visibility}
        <p className="collection-hint">{ct("collections.privateHint")}</p>
      </div>
    );
  if (view)
    return (
      <>
        {visibility}
        <EnterpriseFields {...props} view={view} />
      </>
    );
  return (
    <div className="collection-sharing">
      {visibility}
      <p className="collection-field-label">{ct("collections.invitePeople")}</p>
      <Recipients
        recipients={draft.members}
        onChange={(members) => props.onChange({ ...draft, members })}
        check={{ ownEmail: account.email }}
        invalid={props.invalid}
        emptyText="collections.noMembers"
        disabled={disabled || !account.signedIn}
      />
    </div>
  );
}
