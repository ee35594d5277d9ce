// The rules of the sharing fields, apart from how they are drawn: who may be
// added to a collection's recipients and why not, the checks a save makes,
// the groups and people an enterprise member may invite, and the audience a
// choice of everyone or of groups becomes. Addresses are compared in the
// form the store keeps (trimmed and lower-cased), so "Bob@x.com" and
// "bob@x.com" are one recipient.
import { validEmail } from "../../items/client";
import type { Collection, CollectionAudience } from "../../host/item-records";
import type { CollectionKey } from "./messages";

export type Role = "viewer" | "editor";

export interface Recipient {
  /** As typed, trimmed. */
  email: string;
  role: Role;
}

/** The enterprise view of the account, as much of it as sharing reads. */
export interface EnterpriseView {
  enterprise: { id?: string; name: string };
  membership: { role: "owner" | "admin" | "member" };
  canManageMembers: boolean;
  groups: Array<{ id: string; name: string; role?: string | null; members: Array<{ userId?: string; email: string }> }>;
  members: Array<{ userId?: string; email: string }>;
}

/** What the sharing fields know of the user. */
export interface SharingAccount {
  signedIn: boolean;
  /** The user's address, when signed in. */
  email: string | null;
  enterprise: EnterpriseView | null;
  /** The account belongs to an enterprise (its summary exists). */
  hasEnterpriseSummary: boolean;
}

export interface AddCheck {
  listed: readonly Recipient[];
  ownEmail: string | null;
  /** For the enterprise form: the addresses that may be invited. */
  eligible?: ReadonlySet<string>;
}

/** Why a typed address may not be added, or null when it may. */
export function addError(typed: string, { listed, ownEmail, eligible }: AddCheck): CollectionKey | null {
  const email = validEmail(typed);
  if (email === null) return "collections.invalidEmail";
  const duplicate = listed.some((r) => validEmail(r.email) === email);
  if (eligible) {
    if (duplicate) return "collections.duplicateEmail";
    return eligible.has(email) ? null : "collections.notEligibleMember";
  }
  if (ownEmail !== null && validEmail(ownEmail) === email) return "collections.ownEmail";
  return duplicate ? "collections.duplicateEmail" : null;
}

/** The recipients a save would refuse: invalid, the owner's own, or a second of one address. */
export function invalidRecipients(listed: readonly Recipient[], ownEmail: string | null): Set<number> {
  const owner = ownEmail === null ? null : validEmail(ownEmail);
  const seen = new Set<string>();
  const bad = new Set<number>();
  listed.forEach((r, i) => {
    const email = validEmail(r.email);
    if (email === null || email === owner || seen.has(email)) bad.add(i);
    else seen.add(email);
  });
  return bad;
}

export interface AudienceChoice {
  everyone: boolean;
  groupIds: string[];
  role: Role;
}

export const NO_AUDIENCE: AudienceChoice = { everyone: false, groupIds: [], role: "viewer" };

export const hasAudience = (choice: AudienceChoice) => choice.everyone || choice.groupIds.length > 0;

/** The groups whose members the user may invite: every group for a manager, else the user's own. */
export function invitableGroups(view: EnterpriseView): EnterpriseView["groups"] {
  if (view.canManageMembers) return view.groups;
  return view.groups.filter((g) => g.role === "admin" || g.role === "member");
}

/** The addresses the user may invite, normalised; never the user's own. */
export function invitablePeople(view: EnterpriseView, ownEmail: string | null): Set<string> {
  const people = view.canManageMembers ? view.members : invitableGroups(view).flatMap((g) => g.members);
  const own = ownEmail === null ? null : validEmail(ownEmail);
  const out = new Set<string>();
  for (const p of people) {
    const email = validEmail(p.email);
    if (email !== null && email !== own) out.add(email);
  }
  return out;
}

/** Only an enterprise's owners and admins may share with everyone in it. */
export const mayShareWithEveryone = (view: EnterpriseView) => view.membership.role === "owner" || view.membership.role === "admin";

/** The audience sent for a choice, or null for none. */
export function audienceOf(choice: AudienceChoice, view: EnterpriseView, before?: CollectionAudience | null): CollectionAudience | null {
  if (!hasAudience(choice)) return null;
  const enterpriseId = view.enterprise.id ?? before?.enterpriseId ?? "";
  if (choice.everyone) return { kind: "enterprise", role: choice.role, enterpriseId, groupIds: [], groupNames: [] };
  const names = choice.groupIds.map(
    (id) => view.groups.find((g) => g.id === id)?.name ?? before?.groupNames[before.groupIds.indexOf(id)] ?? id,
  );
  return { kind: "group", role: choice.role, enterpriseId, groupIds: [...choice.groupIds], groupNames: names };
}

/** The choice a collection's audience stands for. */
export function choiceOf(audience: CollectionAudience | null | undefined): AudienceChoice {
  if (!audience) return NO_AUDIENCE;
  return { everyone: audience.kind === "enterprise", groupIds: audience.kind === "group" ? [...audience.groupIds] : [], role: audience.role };
}

export interface SaveCheck {
  visibility: "private" | "shared";
  members: readonly Recipient[];
  account: SharingAccount;
  /** The enterprise form is shown. */
  enterpriseForm: boolean;
  audience: AudienceChoice;
}

/** The error a save stops on, or null when it may go ahead. */
export function saveError({ visibility, members, account, enterpriseForm, audience }: SaveCheck): CollectionKey | null {
  if (visibility !== "shared") return null;
  if (!account.signedIn) return "collections.signInToShare";
  if (enterpriseForm) {
    if (invalidRecipients(members, null).size > 0) return "collections.fixMembers";
    if (!hasAudience(audience) && members.length === 0) return "collections.audienceRequired";
    return null;
  }
  return invalidRecipients(members, account.email).size > 0 ? "collections.fixMembers" : null;
}

/** Whether the user may manage a collection (change its settings, remove it). */
export const mayManage = (c: Pick<Collection, "canManage" | "role">) => c.canManage ?? c.role === "owner";
