// The Enterprise tab's administration area, and the invitation block of the
// general tab: the enterprise's name with the viewer's role, the error line,
// the external-processing policy (owners), the groups with their members,
// the members with their roles, and the invitations. Every change goes
// through the area's one wrapper and is followed by a fresh read; what each
// viewer may change follows model.ts.
import { X } from "lucide";
import { useId, useState } from "react";
import { useTranslator } from "../../../shared/catalogue";
import { Icon } from "../../../shared/icons";
import { SectionHeading } from "../rows";
import { useChangeArea, type ChangeArea } from "./area";
import type { EnterpriseData } from "./data";
import { enterpriseMessages, type EnterpriseKey } from "./messages";
import {
  enterprisePath,
  invitableRoles,
  mayChangeMember,
  mayManageGroup,
  membersOutside,
  selectableRoles,
  visibleGroups,
  type EnterpriseAdminView,
  type EnterpriseGroup,
  type EnterpriseRole,
  type PendingInvitation,
} from "./model";
import { SearchablePicker } from "../../../shared/SearchablePicker";

export const ROLE_KEYS: Record<EnterpriseRole, EnterpriseKey> = {
  owner: "enterprise.roleOwner",
  admin: "enterprise.roleAdmin",
  member: "enterprise.roleMember",
};

function useAdministration(data: EnterpriseData): ChangeArea {
  const t = useTranslator(enterpriseMessages);
  return useChangeArea(t("enterprise.failed"), data.refetchAdministration);
}

function ErrorLine({ error }: { error: string | null }) {
  if (error === null) return null;
  return (
    <p className="settings-error enterprise-error" role="alert">
      {error}
    </p>
  );
}

/** The general tab's block for an account with no enterprise but an invitation. */
export function InvitationBlock({ data, invitation }: { data: EnterpriseData; invitation: PendingInvitation }) {
  const t = useTranslator(enterpriseMessages);
  const area = useAdministration(data);
  return (
    <>
      <SectionHeading>{t("enterprise.title")}</SectionHeading>
      <div className="enterprise-block">
        <p className="enterprise-name">{invitation.enterpriseName}</p>
        <p className="settings-muted">{t("enterprise.invitation", { name: invitation.enterpriseName })}</p>
        <ErrorLine error={area.error} />
        <button
          type="button"
          disabled={area.busy}
          onClick={() =>
            void area.run(async () => {
              await data.service.post(enterprisePath`enterprise/invitations/${invitation.id}/accept`, { json: {} });
            })
          }
        >
          {t("enterprise.accept")}
        </button>
      </div>
    </>
  );
}

export function AdministrationArea({ data, view }: { data: EnterpriseData; view: EnterpriseAdminView }) {
  const t = useTranslator(enterpriseMessages);
  const area = useAdministration(data);
  const { membership, enterprise } = view;
  return (
    <>
      <SectionHeading>{t("enterprise.title")}</SectionHeading>
      <div className="enterprise-block enterprise-summary">
        <p className="enterprise-name">{enterprise.name}</p>
        <div className="enterprise-badges">
          <span className="enterprise-badge">{t("enterprise.role", { role: t(ROLE_KEYS[membership.role]) })}</span>
          {membership.external && <span className="enterprise-badge">{t("enterprise.external")}</span>}
        </div>
      </div>
      {area.error !== null && (
        <div className="enterprise-block">
          <ErrorLine error={area.error} />
        </div>
      )}
      {view.canManagePolicy && <PolicyBlock data={data} view={view} area={area} />}
      <GroupsBlock data={data} view={view} area={area} />
      {view.canManageMembers && <MembersBlock data={data} view={view} area={area} />}
      {view.canManageMembers && <InvitationsBlock data={data} view={view} area={area} />}
    </>
  );
}

interface BlockProps {
  data: EnterpriseData;
  view: EnterpriseAdminView;
  area: ChangeArea;
}

function PolicyBlock({ data, view, area }: BlockProps) {
  const t = useTranslator(enterpriseMessages);
  const base = useId();
  const set = (key: "aiEnabled" | "mcpEnabled", value: boolean) =>
    void area.run(async () => {
      await data.service.patch("enterprise/policy", { json: { [key]: value } });
    });
  return (
    <div className="enterprise-block" role="group" aria-labelledby={`${base}-title`}>
      <h3 id={`${base}-title`} className="enterprise-block-title">
        {t("enterprise.policy")}
      </h3>
      <label className="enterprise-check">
        <input type="checkbox" checked={view.enterprise.aiEnabled} disabled={area.busy} onChange={() => set("aiEnabled", !view.enterprise.aiEnabled)} />
        {t("enterprise.policyAi")}
      </label>
      <label className="enterprise-check">
        <input type="checkbox" checked={view.enterprise.mcpEnabled} disabled={area.busy} onChange={() => set("mcpEnabled", !view.enterprise.mcpEnabled)} />
        {t("enterprise.policyMcp")}
      </label>
      <p className="settings-muted">{t("enterprise.policyHint")}</p>
    </div>
  );
}

function GroupsBlock({ data, view, area }: BlockProps) {
  const t = useTranslator(enterpriseMessages);
  const [name, setName] = useState("");
  const groups = visibleGroups(view);
  const create = () => {
    if (name.trim() === "") return;
    void area.run(async () => {
      await data.service.post("enterprise/groups", { json: { name } });
      setName("");
    });
  };
  return (
    <div className="enterprise-block">
      <h3 className="enterprise-block-title">{t("enterprise.groups")}</h3>
      {groups.length === 0 ? (
        <p className="settings-muted">{t("enterprise.noGroups")}</p>
      ) : (
        <ul className="enterprise-list">
          {groups.map((group) => (
            <GroupEntry key={group.id} data={data} view={view} area={area} group={group} />
          ))}
        </ul>
      )}
      {view.canManageMembers && (
        <div className="enterprise-inline">
          <input
            type="text"
            aria-label={t("enterprise.newGroup")}
            placeholder={t("enterprise.newGroup")}
            value={name}
            disabled={area.busy}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                create();
              }
            }}
          />
          <button type="button" disabled={area.busy || name.trim() === ""} onClick={create}>
            {t("enterprise.create")}
          </button>
        </div>
      )}
    </div>
  );
}

function GroupEntry({ data, view, area, group }: BlockProps & { group: EnterpriseGroup }) {
  const t = useTranslator(enterpriseMessages);
  const [picked, setPicked] = useState<string[]>([]);
  const titleId = useId();
  const manages = mayManageGroup(view, group);
  const outside = membersOutside(view, group);
  const add = () =>
    void area.run(async () => {
      // One request per picked member, one after the other.
      for (const userId of picked) {
        await data.service.patch(enterprisePath`enterprise/groups/${group.id}/members/${userId}`, { json: { role: "member" } });
      }
      setPicked([]);
    });
  return (
    <li className="enterprise-entry" aria-labelledby={titleId}>
      <div className="enterprise-entry-head">
        <span id={titleId} className="enterprise-entry-name">
          {group.name}
        </span>
        <span className="settings-muted">{t("enterprise.memberCount", { count: group.members.length })}</span>
        {view.canManageMembers && (
          <button
            type="button"
            className="button-danger"
            disabled={area.busy}
            onClick={() =>
              void area.run(async () => {
                await data.service.delete(enterprisePath`enterprise/groups/${group.id}`);
              })
            }
          >
            {t("enterprise.remove")}
          </button>
        )}
      </div>
      {group.members.length === 0 ? (
        <p className="settings-muted">{t("enterprise.emptyGroup")}</p>
      ) : (
        <ul className="enterprise-chips" aria-label={group.name}>
          {group.members.map((member) => (
            <li key={member.userId} className="enterprise-chip">
              {member.email}
              <span className="enterprise-chip-role">{t(member.role === "admin" ? "enterprise.groupAdmin" : "enterprise.groupMember")}</span>
              {manages && (
                <button
                  type="button"
                  className="icon-button icon-button-small"
                  aria-label={t("enterprise.removeFromGroup", { email: member.email, group: group.name })}
                  disabled={area.busy}
                  onClick={() =>
                    void area.run(async () => {
                      await data.service.delete(enterprisePath`enterprise/groups/${group.id}/members/${member.userId}`);
                    })
                  }
                >
                  <Icon glyph={X} size="small" />
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {manages && (
        <div className="enterprise-add">
          <SearchablePicker
            options={outside.map((m) => ({ id: m.userId, label: m.email }))}
            chosen={picked}
            onChange={setPicked}
            multiple
            disabled={area.busy}
            texts={{
              label: t("enterprise.addMembers"),
              search: t("enterprise.searchMembers"),
              none: t("enterprise.none"),
              empty: t("enterprise.everyoneInGroup"),
              noMatch: t("enterprise.noMembersMatch"),
              clear: t("enterprise.clear"),
              remove: (name) => t("enterprise.removePick", { name }),
            }}
          />
          <button type="button" disabled={area.busy || picked.length === 0} onClick={add}>
            {t("enterprise.addMembers")}
          </button>
        </div>
      )}
    </li>
  );
}

function MembersBlock({ data, view, area }: BlockProps) {
  const t = useTranslator(enterpriseMessages);
  const roles = selectableRoles(view.membership.role);
  return (
    <div className="enterprise-block">
      <h3 className="enterprise-block-title">{t("enterprise.members")}</h3>
      <ul className="enterprise-list">
        {view.members.map((member) => {
          const changeable = mayChangeMember(view, member, data.userId);
          return (
            <li key={member.userId} className="enterprise-entry enterprise-entry-row">
              <span className="enterprise-entry-name">{member.email}</span>
              <span className="settings-muted">{t(ROLE_KEYS[member.role])}</span>
              {member.external && <span className="enterprise-badge">{t("enterprise.external")}</span>}
              {changeable && (
                <>
                  <select
                    aria-label={t("enterprise.roleFor", { email: member.email })}
                    value={member.role}
                    disabled={area.busy}
                    onChange={(event) => {
                      const role = event.target.value;
                      void area.run(async () => {
                        await data.service.patch(enterprisePath`enterprise/members/${member.userId}`, { json: { role } });
                      });
                    }}
                  >
                    {/* The member's own role shows even where it cannot be chosen. */}
                    {(roles.includes(member.role) ? roles : [member.role, ...roles]).map((role) => (
                      <option key={role} value={role}>
                        {t(ROLE_KEYS[role])}
                      </option>
                    ))}
                  </select>
                  <button
                    type="button"
                    className="button-danger"
                    disabled={area.busy}
                    onClick={() =>
                      void area.run(async () => {
                        await data.service.delete(enterprisePath`enterprise/members/${member.userId}`);
                      })
                    }
                  >
                    {t("enterprise.remove")}
                  </button>
                </>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function InvitationsBlock({ data, view, area }: BlockProps) {
  const t = useTranslator(enterpriseMessages);
  const base = useId();
  const owner = view.membership.role === "owner";
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<EnterpriseRole>("member");
  const [external, setExternal] = useState(false);
  const [group, setGroup] = useState<string | null>(null);
  const groupName = (id: string | null) => view.groups.find((g) => g.id === id)?.name ?? null;
  const invite = () => {
    if (email.trim() === "") return;
    void area.run(async () => {
      await data.service.post("enterprise/invitations", { json: { email, role, external, groupId: group } });
      setEmail("");
      setGroup(null);
    });
  };
  return (
    <div className="enterprise-block">
      <h3 className="enterprise-block-title">{t("enterprise.invitations")}</h3>
      <form
        className="enterprise-form"
        onSubmit={(event) => {
          event.preventDefault();
          invite();
        }}
      >
        <label className="enterprise-field" htmlFor={`${base}-email`}>
          <span className="enterprise-field-label">{t("enterprise.workEmail")}</span>
          <input id={`${base}-email`} type="email" value={email} disabled={area.busy} onChange={(event) => setEmail(event.target.value)} />
        </label>
        <div className="enterprise-field">
          <label className="enterprise-field-label" htmlFor={`${base}-role`}>
            {t("enterprise.inviteRole")}
          </label>
          <select id={`${base}-role`} value={role} disabled={area.busy} onChange={(event) => setRole(event.target.value as EnterpriseRole)}>
            {invitableRoles(view.membership.role).map((r) => (
              <option key={r} value={r}>
                {t(ROLE_KEYS[r])}
              </option>
            ))}
          </select>
        </div>
        <SearchablePicker
          options={view.groups.map((g) => ({ id: g.id, label: g.name }))}
          chosen={group === null ? [] : [group]}
          onChange={(ids) => setGroup(ids[0] ?? null)}
          multiple={false}
          disabled={area.busy}
          texts={{
            label: t("enterprise.group"),
            search: t("enterprise.searchGroups"),
            none: t("enterprise.none"),
            empty: t("enterprise.noGroups"),
            noMatch: t("enterprise.noGroupsMatch"),
            clear: t("enterprise.clear"),
          }}
        />
        {owner && (
          <label className="enterprise-check">
            <input type="checkbox" checked={external} disabled={area.busy} onChange={() => setExternal(!external)} />
            {t("enterprise.approveExternal")}
          </label>
        )}
        <button type="submit" disabled={area.busy || email.trim() === ""}>
          {t("enterprise.invite")}
        </button>
      </form>
      {view.invitations.length > 0 && (
        <ul className="enterprise-list">
          {view.invitations.map((invitation) => (
            <li key={invitation.id} className="enterprise-entry enterprise-entry-row">
              <span className="enterprise-entry-name">{invitation.email}</span>
              <span className="settings-muted">{t(ROLE_KEYS[invitation.role])}</span>
              {groupName(invitation.groupId) !== null && <span className="settings-muted">{groupName(invitation.groupId)}</span>}
              <button
                type="button"
                disabled={area.busy}
                onClick={() =>
                  void area.run(async () => {
                    await data.service.delete(enterprisePath`enterprise/invitations/${invitation.id}`);
                  })
                }
              >
                {t("enterprise.revoke")}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
