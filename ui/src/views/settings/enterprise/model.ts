// The enterprise's records as the service answers them, and the rules of
// the Enterprise tab apart from how it is drawn: which groups the viewer
// sees, whose role the viewer may change or who may be removed, the roles
// a selector or an invitation offers, the domains a draft connection sends,
// and which actions a company sign-in connection offers.
import { pathSegment } from "../../../service/client";

export type EnterpriseRole = "owner" | "admin" | "member";
export type GroupRole = "admin" | "member";

export interface EnterpriseMember {
  userId: string;
  email: string;
  role: EnterpriseRole;
  external: boolean;
  groups: Array<{ id: string }>;
}

export interface EnterpriseGroup {
  id: string;
  name: string;
  /** The viewer's role in the group, when the viewer is in it. */
  role: GroupRole | null;
  members: Array<{ userId: string; email: string; role: GroupRole }>;
}

export interface EnterpriseInvitation {
  id: string;
  email: string;
  role: EnterpriseRole;
  groupId: string | null;
}

export interface EnterpriseAdminView {
  enterprise: { name: string; aiEnabled: boolean; mcpEnabled: boolean };
  membership: { role: EnterpriseRole; external: boolean };
  canManageMembers: boolean;
  canManagePolicy: boolean;
  groups: EnterpriseGroup[];
  members: EnterpriseMember[];
  invitations: EnterpriseInvitation[];
}

export interface PendingInvitation {
  id: string;
  enterpriseName: string;
}

export type ConnectionStatus = "draft" | "pending_review" | "active" | "disabled" | "rejected";
export type Protocol = "saml" | "oidc";

export interface ConnectionDomain {
  domain: string;
  verificationName: string | null;
  verificationValue: string | null;
  verificationExpiresAt: string | null;
}

export interface SsoConnection {
  id: string;
  label: string;
  status: ConnectionStatus;
  protocol: Protocol;
  providerId: string;
  configurationPresent: boolean;
  reviewedBy: string | null;
  reviewReference: string | null;
  reviewNote: string | null;
  domains: ConnectionDomain[];
  endpoints: { callback: string; acs?: string | null; entityId?: string | null; metadata?: string | null };
}

export interface CompanySignInView {
  canManage: boolean;
  enforced: boolean;
  suspendedUntil: string | null;
  domains: Array<{ domain: string; readiness: string }>;
  connections: SsoConnection[];
}

/** Managers see every group; anyone else the groups they are in. */
export function visibleGroups(view: EnterpriseAdminView): EnterpriseGroup[] {
  if (view.canManageMembers) return view.groups;
  return view.groups.filter((g) => g.role === "admin" || g.role === "member");
}

/** The viewer may change the member's role and remove them: never their own entry; owners anyone, admins plain members. */
export function mayChangeMember(view: EnterpriseAdminView, member: EnterpriseMember, ownUserId: string | null): boolean {
  if (!view.canManageMembers || member.userId === ownUserId) return false;
  return view.membership.role === "owner" || member.role === "member";
}

/** The roles a member's role selector offers. */
export const selectableRoles = (viewer: EnterpriseRole): EnterpriseRole[] =>
  viewer === "owner" ? ["member", "admin", "owner"] : ["member"];

/** The roles an invitation may carry. */
export const invitableRoles = (viewer: EnterpriseRole): EnterpriseRole[] => (viewer === "owner" ? ["member", "admin"] : ["member"]);

/** The viewer may add and remove a group's members: a manager, or one of the group's admins. */
export const mayManageGroup = (view: EnterpriseAdminView, group: EnterpriseGroup) => view.canManageMembers || group.role === "admin";

/** The enterprise members not in the group yet. */
export function membersOutside(view: EnterpriseAdminView, group: EnterpriseGroup): EnterpriseMember[] {
  const inside = new Set(group.members.map((m) => m.userId));
  return view.members.filter((m) => !inside.has(m.userId));
}

/** A domains text as a draft sends it: split at commas, trimmed, lower-cased, without empty entries. */
export function domainsOf(text: string): string[] {
  return text
    .split(",")
    .map((d) => d.trim().toLowerCase())
    .filter((d) => d !== "");
}

export type ConnectionAction = "requestToken" | "verify" | "enable" | "disable" | "delete" | "rotate";

/** The owner actions a connection offers, in order; none when the viewer cannot manage. */
export function connectionActions(connection: SsoConnection, canManage: boolean): ConnectionAction[] {
  if (!canManage) return [];
  const { status } = connection;
  const actions: ConnectionAction[] = [];
  if (status === "draft" && connection.configurationPresent) actions.push("requestToken", "verify");
  if (status === "disabled") actions.push("enable");
  if (status === "active") actions.push("disable");
  if (status === "draft" || status === "rejected" || status === "disabled") actions.push("delete");
  if (status === "active" && connection.protocol === "oidc") actions.push("rotate");
  return actions;
}

/** A client secret may be rotated once the field holds at least this many characters. */
export const MIN_SECRET_LENGTH = 8;

/** The configuration body of a protocol: only its own fields. */
export function configurationBody(
  protocol: Protocol,
  fields: { samlMetadata: string; issuer: string; clientId: string; clientSecret: string },
): Record<string, string> {
  if (protocol === "saml") return { samlMetadata: fields.samlMetadata };
  return { issuer: fields.issuer, clientId: fields.clientId, clientSecret: fields.clientSecret };
}

/** A path under the service root with each id segment URL-encoded; an id holding a slash or backslash is refused (see pathSegment). */
export const enterprisePath = (strings: TemplateStringsArray, ...ids: string[]) =>
  strings.reduce((path, part, i) => path + part + (i < ids.length ? pathSegment(ids[i]!) : ""), "");
