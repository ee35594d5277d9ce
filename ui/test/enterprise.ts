// The enterprise the interface's tests (chromium and the real program) seed the stand-in with, seen by the
// stand-in's user in the role a test acts in: an owner, an admin and a
// plain member besides the viewer, an external member, the groups "Design"
// (with the viewer, as its admin or a member, when asked) and "Sales", one
// open invitation, and company sign-in with a SAML draft that has no
// configuration yet and an active OIDC connection on a verified domain, the
// requirement suspended by an operator.
import { DEFAULT_USER, type EnterpriseSeed } from "../../tools/service-standin/index.js";

export type Viewer = "owner" | "admin" | "groupAdmin" | "member";

export const PEOPLE = {
  olive: { userId: "u-olive", email: "olive@acme.test" },
  adam: { userId: "u-adam", email: "adam@acme.test" },
  mia: { userId: "u-mia", email: "mia@acme.test" },
  ext: { userId: "u-ext", email: "ext@partner.test" },
} as const;

export function enterpriseAs(viewer: Viewer): EnterpriseSeed {
  const role = viewer === "owner" || viewer === "admin" ? viewer : "member";
  return {
    enterprise: {
      name: "Acme",
      aiEnabled: false,
      mcpEnabled: true,
      members: [
        { ...DEFAULT_USER, userId: DEFAULT_USER.id, role },
        { ...PEOPLE.olive, role: viewer === "owner" ? "admin" : "owner" },
        { ...PEOPLE.adam, role: "admin" },
        { ...PEOPLE.mia, role: "member" },
        { ...PEOPLE.ext, role: "member", external: true },
      ],
      groups: [
        {
          id: "design",
          name: "Design",
          members: [
            ...(viewer === "groupAdmin" || viewer === "member" ? [{ userId: DEFAULT_USER.id, role: viewer === "groupAdmin" ? ("admin" as const) : ("member" as const) }] : []),
            { userId: PEOPLE.mia.userId, role: "member" as const },
          ],
        },
        { id: "sales", name: "Sales", members: [{ userId: PEOPLE.adam.userId, role: "admin" }] },
      ],
      invitations: [{ id: "inv-1", email: "new@acme.test", role: "member", groupId: "sales" }],
      sso: {
        suspendedUntil: "2030-01-02T03:04:00Z",
        verifiedDomains: ["corp.acme.test"],
        connections: [
          { id: "okta", label: "Okta", status: "draft", protocol: "saml", domains: ["acme.test"] },
          {
            id: "main",
            label: "Main IdP",
            status: "active",
            protocol: "oidc",
            providerId: "oidc-main",
            configurationPresent: true,
            reviewedBy: "Operator Kim",
            reviewReference: "REV-42",
            reviewNote: "Tenant confirmed by phone",
            domains: ["corp.acme.test"],
          },
        ],
      },
    },
  };
}
