// The Enterprise tab's rules: whose entries a viewer may change, which groups
// a viewer sees and may manage, the roles offered, the domains a draft sends,
// the actions each connection status offers and the configuration fields
// each protocol sends.
import { describe, expect, it } from "vitest";
import {
  configurationBody,
  connectionActions,
  domainsOf,
  invitableRoles,
  mayChangeMember,
  mayManageGroup,
  membersOutside,
  selectableRoles,
  visibleGroups,
  type EnterpriseAdminView,
  type EnterpriseMember,
  type EnterpriseRole,
  type SsoConnection,
} from "./model";

const person = (userId: string, role: EnterpriseRole): EnterpriseMember => ({ userId, email: `${userId}@acme.test`, role, external: false, groups: [] });

function viewAs(role: EnterpriseRole, groupRoles: { design: "admin" | "member" | null; sales: "admin" | "member" | null }): EnterpriseAdminView {
  return {
    enterprise: { name: "Acme", aiEnabled: false, mcpEnabled: false },
    membership: { role, external: false },
    canManageMembers: role !== "member",
    canManagePolicy: role === "owner",
    groups: [
      { id: "design", name: "Design", role: groupRoles.design, members: [{ userId: "mia", email: "mia@acme.test", role: "member" }] },
      { id: "sales", name: "Sales", role: groupRoles.sales, members: [] },
    ],
    members: [person("me", role), person("olive", "owner"), person("adam", "admin"), person("mia", "member")],
    invitations: [],
  };
}

describe("who may change whom", () => {
  it.each<[EnterpriseRole, string, boolean]>([
    ["owner", "olive", true],
    ["owner", "adam", true],
    ["owner", "mia", true],
    ["owner", "me", false],
    ["admin", "olive", false],
    ["admin", "adam", false],
    ["admin", "mia", true],
    ["admin", "me", false],
    ["member", "mia", false],
  ])("a viewer who is %s may change %s: %s", (role, target, may) => {
    const view = viewAs(role, { design: null, sales: null });
    expect(mayChangeMember(view, view.members.find((m) => m.userId === target)!, "me")).toBe(may);
  });

  it("an owner is offered every role for members and Admin for invitations; anyone else only Member", () => {
    expect([selectableRoles("owner"), invitableRoles("owner")]).toEqual([["member", "admin", "owner"], ["member", "admin"]]);
    expect([selectableRoles("admin"), invitableRoles("admin")]).toEqual([["member"], ["member"]]);
  });
});

describe("groups", () => {
  it("managers see every group; anyone else only the groups they are in, managing those they lead", () => {
    const admin = viewAs("admin", { design: null, sales: null });
    expect(visibleGroups(admin).map((g) => g.id)).toEqual(["design", "sales"]);
    expect(admin.groups.every((g) => mayManageGroup(admin, g))).toBe(true);

    const lead = viewAs("member", { design: "admin", sales: null });
    expect(visibleGroups(lead).map((g) => g.id)).toEqual(["design"]);
    expect(mayManageGroup(lead, lead.groups[0]!)).toBe(true);

    const plain = viewAs("member", { design: "member", sales: null });
    expect(visibleGroups(plain).map((g) => g.id)).toEqual(["design"]);
    expect(mayManageGroup(plain, plain.groups[0]!)).toBe(false);
  });

  it("a group offers the enterprise members not in it yet", () => {
    const view = viewAs("owner", { design: null, sales: null });
    expect(membersOutside(view, view.groups[0]!).map((m) => m.userId)).toEqual(["me", "olive", "adam"]);
  });
});

describe("a draft connection's domains", () => {
  it.each([
    [" EU.Acme.TEST ,, Shop.Acme.test ,", ["eu.acme.test", "shop.acme.test"]],
    ["acme.test", ["acme.test"]],
    [" , ,", []],
  ])("%j is sent as %j", (text, domains) => {
    expect(domainsOf(text)).toEqual(domains);
  });
});

describe("a connection's owner actions", () => {
  const connection = (status: SsoConnection["status"], protocol: SsoConnection["protocol"], configurationPresent: boolean): SsoConnection => ({
    id: "c",
    label: "C",
    status,
    protocol,
    providerId: "p",
    configurationPresent,
    reviewedBy: null,
    reviewReference: null,
    reviewNote: null,
    domains: [],
    endpoints: { callback: "https://x.test/cb" },
  });

  it.each<[SsoConnection["status"], SsoConnection["protocol"], boolean, string[]]>([
    ["draft", "saml", false, ["delete"]],
    ["draft", "saml", true, ["requestToken", "verify", "delete"]],
    ["pending_review", "oidc", true, []],
    ["active", "saml", true, ["disable"]],
    ["active", "oidc", true, ["disable", "rotate"]],
    ["disabled", "oidc", true, ["enable", "delete"]],
    ["rejected", "saml", true, ["delete"]],
  ])("%s %s (configured: %s) offers %j", (status, protocol, configured, actions) => {
    expect(connectionActions(connection(status, protocol, configured), true)).toEqual(actions);
    expect(connectionActions(connection(status, protocol, configured), false)).toEqual([]);
  });

  it("a configuration sends only its protocol's fields", () => {
    const fields = { samlMetadata: "<x/>", issuer: "https://idp.test", clientId: "id", clientSecret: "secret" };
    expect(configurationBody("saml", fields)).toEqual({ samlMetadata: "<x/>" });
    expect(configurationBody("oidc", fields)).toEqual({ issuer: "https://idp.test", clientId: "id", clientSecret: "secret" });
  });
});
