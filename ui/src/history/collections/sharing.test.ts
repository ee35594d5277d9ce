// The sharing rules: why an address may not be added (compared in the form
// the store keeps), the recipients a save refuses, who an enterprise member
// may invite, the audience a choice becomes, and where a save stops.
import { describe, expect, it } from "vitest";
import {
  addError,
  audienceOf,
  invalidRecipients,
  invitableGroups,
  invitablePeople,
  NO_AUDIENCE,
  saveError,
  type EnterpriseView,
  type Recipient,
  type SharingAccount,
} from "./sharing";

const me = "me@corp.test";
const bob: Recipient = { email: "Bob@corp.test", role: "viewer" };

describe("adding an address", () => {
  it.each<[string, string, Recipient[], string | null]>([
    ["a malformed address", "bob@", [], "collections.invalidEmail"],
    ["two dots in a row", "a..b@corp.test", [], "collections.invalidEmail"],
    ["the user's own, in capitals", "  ME@Corp.test ", [], "collections.ownEmail"],
    ["one listed with other capitals", "bob@CORP.test", [bob], "collections.duplicateEmail"],
    ["one listed, spaces around", "  Bob@corp.test  ", [bob], "collections.duplicateEmail"],
    ["a new address", "carol@corp.test", [bob], null],
  ])("personal form, %s", (_name, typed, listed, want) => {
    expect(addError(typed, { listed, ownEmail: me })).toBe(want);
  });

  const eligible = new Set(["carol@corp.test", "bob@corp.test"]);
  it.each<[string, string, Recipient[], string | null]>([
    ["invalid comes first", "nope", [], "collections.invalidEmail"],
    ["then a duplicate", "BOB@corp.test", [bob], "collections.duplicateEmail"],
    ["then someone outside the invitable people", "dave@corp.test", [], "collections.notEligibleMember"],
    ["an invitable person in capitals", "Carol@Corp.Test", [bob], null],
  ])("enterprise form, %s", (_name, typed, listed, want) => {
    expect(addError(typed, { listed, ownEmail: me, eligible })).toBe(want);
  });

  it("a save refuses the owner's own address, an invalid one and the second of two equal ones", () => {
    const listed: Recipient[] = [bob, { email: "bob@corp.test", role: "editor" }, { email: "ME@corp.test", role: "viewer" }, { email: "x@", role: "viewer" }];
    expect([...invalidRecipients(listed, me)]).toEqual([1, 2, 3]);
    expect([...invalidRecipients([bob], me)]).toEqual([]);
  });
});

const view = (change: Partial<EnterpriseView> = {}): EnterpriseView => ({
  enterprise: { id: "ent-1", name: "Acme" },
  membership: { role: "member" },
  canManageMembers: false,
  groups: [
    { id: "g1", name: "Design", role: "member", members: [{ email: "Dana@corp.test" }, { email: me }] },
    { id: "g2", name: "Finance", role: null, members: [{ email: "fin@corp.test" }] },
  ],
  members: [{ email: "dana@corp.test" }, { email: "fin@corp.test" }, { email: "zed@corp.test" }],
  ...change,
});

describe("who an enterprise member may invite", () => {
  it("a plain member: the groups they belong to and those groups' people, never themselves", () => {
    expect(invitableGroups(view()).map((g) => g.id)).toEqual(["g1"]);
    expect([...invitablePeople(view(), me)]).toEqual(["dana@corp.test"]);
  });
  it("a manager: every group and every member", () => {
    const managed = view({ canManageMembers: true });
    expect(invitableGroups(managed).map((g) => g.id)).toEqual(["g1", "g2"]);
    expect([...invitablePeople(managed, me)].sort()).toEqual(["dana@corp.test", "fin@corp.test", "zed@corp.test"]);
  });

  it("everyone, or groups with their names, becomes the audience; nothing chosen is none", () => {
    expect(audienceOf({ everyone: true, groupIds: [], role: "editor" }, view())).toEqual({
      kind: "enterprise", role: "editor", enterpriseId: "ent-1", groupIds: [], groupNames: [],
    });
    expect(audienceOf({ everyone: false, groupIds: ["g2", "g1"], role: "viewer" }, view())).toEqual({
      kind: "group", role: "viewer", enterpriseId: "ent-1", groupIds: ["g2", "g1"], groupNames: ["Finance", "Design"],
    });
    expect(audienceOf(NO_AUDIENCE, view())).toBeNull();
  });
});

describe("where a save stops", () => {
  const personal: SharingAccount = { signedIn: true, email: me, enterprise: null, hasEnterpriseSummary: false };
  const signedOut: SharingAccount = { signedIn: false, email: null, enterprise: null, hasEnterpriseSummary: false };
  const enterprise: SharingAccount = { ...personal, enterprise: view(), hasEnterpriseSummary: true };
  it.each<[string, Parameters<typeof saveError>[0], string | null]>([
    ["private: never", { visibility: "private", members: [{ email: "x@", role: "viewer" }], account: signedOut, enterpriseForm: false, audience: NO_AUDIENCE }, null],
    ["shared while signed out", { visibility: "shared", members: [], account: signedOut, enterpriseForm: false, audience: NO_AUDIENCE }, "collections.signInToShare"],
    ["personal, an empty collection is fine", { visibility: "shared", members: [], account: personal, enterpriseForm: false, audience: NO_AUDIENCE }, null],
    ["personal, the owner among the members", { visibility: "shared", members: [{ email: "Me@corp.test", role: "viewer" }], account: personal, enterpriseForm: false, audience: NO_AUDIENCE }, "collections.fixMembers"],
    ["enterprise, nobody and no audience", { visibility: "shared", members: [], account: enterprise, enterpriseForm: true, audience: NO_AUDIENCE }, "collections.audienceRequired"],
    ["enterprise, a group is enough", { visibility: "shared", members: [], account: enterprise, enterpriseForm: true, audience: { everyone: false, groupIds: ["g1"], role: "viewer" } }, null],
    ["enterprise, bad members first", { visibility: "shared", members: [bob, { email: "bob@corp.test", role: "viewer" }], account: enterprise, enterpriseForm: true, audience: NO_AUDIENCE }, "collections.fixMembers"],
  ])("%s", (_name, check, want) => {
    expect(saveError(check)).toBe(want);
  });
});
