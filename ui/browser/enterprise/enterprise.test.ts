// The settings page's Enterprise tab in chromium, in the whole interface on
// the fake host, signed in to the stand-in service whose enterprise applies
// the requests: what an owner, an admin, a group admin and a plain member
// each see and may change; a draft connection's domains sent trimmed and
// lower-cased, then configured (only its protocol's fields, the secret gone
// from the page afterwards); a double-clicked Invite sending one request;
// the enforcement confirmation and its request; a refused change shown in
// its area's error line, and a dropped connection or an id that cannot
// name a path segment by the area's own text; the invitation accepted from the general tab, and
// the tabs reached with the arrow keys.
// Screenshots of the tab in both themes are kept as artefacts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, startStandin, type EnterpriseSeed, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { artefactFolder } from "../../test/artefacts";
import { launchChromium } from "../harness";
import { enterpriseAs, PEOPLE, type Viewer } from "../../test/enterprise";

const harness = inject("harnessUrl");
const artefacts = artefactFolder("enterprise");

describe.skipIf(!inject("chromium"))("the Enterprise tab in chromium against the stand-in", () => {
  let browser: Browser;
  let standin: Standin;
  let context: BrowserContext;
  let page: Page;
  let errors: string[];

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
  });
  afterAll(async () => {
    await context?.close();
    await browser?.close();
    await standin?.close();
  });
  beforeEach(() => standin.reset());

  /** The settings page, signed in, over the seeded enterprise; on its Enterprise tab unless `tab` is false. */
  async function open(seed: EnterpriseSeed, { theme = "light", tab = true }: { theme?: "light" | "dark"; tab?: boolean } = {}) {
    standin.seedEnterprise(seed);
    await context?.close();
    context = await browser.newContext({ viewport: { width: 420, height: 720 }, colorScheme: theme });
    page = await context.newPage();
    errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.addInitScript(
      ({ service, token }) => {
        localStorage.setItem("tessaron.entry", '"local"');
        localStorage.setItem("shortcut", '"CONTROL+SHIFT+V"');
        window.tessaronServiceUrl = service;
        window.tessaronSessionToken = token;
      },
      { service: standin.url, token: DEFAULT_TOKEN },
    );
    await page.goto(`${harness}settings/index.html`);
    await page.waitForFunction(() => document.body.dataset.ready === "true");
    await page.getByRole("button", { name: "App menu" }).click();
    await page.getByRole("menuitem", { name: "App settings" }).click();
    await page.getByRole("button", { name: "Sign Out" }).waitFor();
    if (tab) {
      await page.getByRole("tab", { name: "Enterprise" }).click();
      await page.getByText("Role: ").waitFor();
    }
  }

  const panel = () => page.getByRole("tabpanel");
  /** The administration area's block under its title. */
  const block = (title: string) => panel().getByRole("heading", { name: title, exact: true }).locator("..");
  const group = (name: string) => block("Groups").getByRole("listitem").filter({ has: page.getByText(name, { exact: true }) }).first();
  const member = (email: string) => block("Members").getByRole("listitem").filter({ has: page.getByText(email, { exact: true }) });
  const connection = (label: string) => panel().getByRole("group", { name: new RegExp(`^${label} · `) });
  const requests = (method: string, prefix: string) =>
    (standin.log({ kind: "http", method }) as HttpLogEntry[]).filter((entry) => entry.path.startsWith(prefix));
  const bodies = (method: string, prefix: string) => requests(method, prefix).map((entry) => [entry.path, entry.json]);
  const optionsOf = (select: Locator) => select.locator("option").allTextContents();

  it.each<[Viewer, { role: string; policy: boolean; groups: string[]; members: boolean; ownerOnly: boolean }]>([
    ["owner", { role: "Role: Owner", policy: true, groups: ["Design", "Sales"], members: true, ownerOnly: false }],
    ["admin", { role: "Role: Admin", policy: false, groups: ["Design", "Sales"], members: true, ownerOnly: true }],
    ["groupAdmin", { role: "Role: Member", policy: false, groups: ["Design"], members: false, ownerOnly: true }],
    ["member", { role: "Role: Member", policy: false, groups: ["Design"], members: false, ownerOnly: true }],
  ])("as %s: the badges, the policy, the visible groups, the member and invitation blocks and the owner note", async (viewer, want) => {
    await open(enterpriseAs(viewer));
    await panel().getByText(want.role).waitFor();
    await panel().getByRole("heading", { name: "Company sign-in", exact: true }).waitFor();
    expect(await panel().getByRole("checkbox", { name: "Allow external AI features" }).count()).toBe(want.policy ? 1 : 0);
    for (const name of ["Design", "Sales"]) expect(await block("Groups").getByText(name, { exact: true }).count(), name).toBe(want.groups.includes(name) ? 1 : 0);
    expect(await panel().getByRole("heading", { name: "Members" }).count()).toBe(want.members ? 1 : 0);
    expect(await panel().getByRole("heading", { name: "Invitations" }).count()).toBe(want.members ? 1 : 0);
    expect(await panel().getByRole("textbox", { name: "New group name" }).count()).toBe(want.members ? 1 : 0);
    expect(await panel().getByText("Only an enterprise owner can change these settings.").count()).toBe(want.ownerOnly ? 1 : 0);
    expect(await panel().getByRole("button", { name: "Require company sign-in" }).count()).toBe(want.ownerOnly ? 0 : 1);
    expect(await panel().getByRole("group", { name: "New connection" }).count()).toBe(want.ownerOnly ? 0 : 1);
    // Everyone sees the suspension in local time, the connections and the domains' readiness.
    const at = await page.evaluate(() => new Intl.DateTimeFormat("en", { dateStyle: "medium", timeStyle: "short" }).format(new Date("2030-01-02T03:04:00Z")));
    await panel().getByText(`An operator suspended the requirement until ${at}.`).waitFor();
    await panel().getByText("corp.acme.test · covered").waitFor();
    await panel().getByText("acme.test · not verified").waitFor();
    expect(await connection("Main IdP").getByText("Reviewed by Operator Kim · REV-42").count()).toBe(1);
    expect(errors).toEqual([]);
  });

  it("an owner's role selectors offer every role for everyone else, never for the owner's own entry; the invitation form offers Admin and the external address", async () => {
    await open(enterpriseAs("owner"));
    const members = block("Members");
    expect(await members.getByRole("combobox", { name: /^Role for / }).count()).toBe(4);
    expect(await members.getByRole("combobox", { name: "Role for person@example.test" }).count()).toBe(0);
    expect(await optionsOf(members.getByRole("combobox", { name: `Role for ${PEOPLE.adam.email}` }))).toEqual(["Member", "Admin", "Owner"]);
    expect(await members.getByRole("button", { name: "Remove" }).count()).toBe(4);
    expect(await optionsOf(panel().getByLabel("Role", { exact: true }))).toEqual(["Member", "Admin"]);
    await panel().getByRole("checkbox", { name: "Approve an external address" }).waitFor();

    await members.getByRole("combobox", { name: `Role for ${PEOPLE.mia.email}` }).selectOption("admin");
    await expect.poll(() => bodies("PATCH", "/api/enterprise/members/")).toEqual([[`/api/enterprise/members/${PEOPLE.mia.userId}`, { role: "admin" }]]);
    // The fresh read shows the change: Mia is now an admin.
    await expect.poll(() => members.getByRole("combobox", { name: `Role for ${PEOPLE.mia.email}` }).inputValue()).toBe("admin");
  });

  it("an admin changes and removes only plain members and cannot offer Owner", async () => {
    await open(enterpriseAs("admin"));
    const members = block("Members");
    const selectors = members.getByRole("combobox", { name: /^Role for / });
    await expect.poll(() => selectors.evaluateAll((all) => all.map((s) => s.getAttribute("aria-label")))).toEqual([
      `Role for ${PEOPLE.mia.email}`,
      `Role for ${PEOPLE.ext.email}`,
    ]);
    expect(await optionsOf(selectors.first())).toEqual(["Member"]);
    expect(await member(PEOPLE.olive.email).getByRole("button", { name: "Remove" }).count()).toBe(0);
    expect(await member(PEOPLE.ext.email).getByText("External").count()).toBe(1);
    expect(await optionsOf(panel().getByLabel("Role", { exact: true }))).toEqual(["Member"]);
    expect(await panel().getByRole("checkbox", { name: "Approve an external address" }).count()).toBe(0);

    await member(PEOPLE.ext.email).getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => bodies("DELETE", "/api/enterprise/members/")).toEqual([[`/api/enterprise/members/${PEOPLE.ext.userId}`, undefined]]);
    await expect.poll(() => panel().getByText(PEOPLE.ext.email, { exact: true }).count()).toBe(0);
  });

  it("a group admin sees their own group only, adds picked members one request each, removes one, and cannot delete the group", async () => {
    await open(enterpriseAs("groupAdmin"));
    const design = group("Design");
    await design.getByText("2 members").waitFor();
    expect(await design.getByRole("button", { name: "Remove", exact: true }).count()).toBe(0);
    const picker = design.getByRole("listbox", { name: "Add members" });
    await picker.getByRole("option", { name: PEOPLE.olive.email }).click();
    await picker.getByRole("option", { name: PEOPLE.ext.email }).click();
    await design.getByRole("button", { name: `Remove ${PEOPLE.ext.email}` }).waitFor();
    await design.getByRole("button", { name: "Add members" }).click();
    await design.getByText("4 members").waitFor();
    expect(bodies("PATCH", "/api/enterprise/groups/")).toEqual([
      [`/api/enterprise/groups/design/members/${PEOPLE.olive.userId}`, { role: "member" }],
      [`/api/enterprise/groups/design/members/${PEOPLE.ext.userId}`, { role: "member" }],
    ]);
    // The picks are cleared, and only Adam is left to add.
    await design.getByText("None", { exact: true }).waitFor();
    expect(await picker.getByRole("option").allTextContents()).toEqual([PEOPLE.adam.email]);

    await design.getByRole("button", { name: `Remove ${PEOPLE.mia.email} from Design` }).click();
    await design.getByText("3 members").waitFor();
    expect(bodies("DELETE", "/api/enterprise/groups/")).toEqual([[`/api/enterprise/groups/design/members/${PEOPLE.mia.userId}`, undefined]]);
  });

  it("a plain member sees their group's members with no way to change them", async () => {
    await open(enterpriseAs("member"));
    const design = group("Design");
    await design.getByText(PEOPLE.mia.email).waitFor();
    expect(await design.getByRole("button").count()).toBe(0);
    expect(await design.getByRole("listbox").count()).toBe(0);
    expect(await panel().getByRole("combobox", { name: /^Role for / }).count()).toBe(0);
  });

  it("a double-clicked Invite sends one request, then the email and the group clear and the invitation is listed", async () => {
    await open(enterpriseAs("owner"));
    const form = block("Invitations");
    await form.getByRole("textbox", { name: "Work email" }).fill("Zoe@Acme.test");
    await form.getByRole("listbox", { name: "Group" }).getByRole("option", { name: "Design" }).click();
    await form.getByRole("checkbox", { name: "Approve an external address" }).check();
    await form.getByRole("button", { name: "Invite" }).dblclick();
    await form.getByText("zoe@acme.test", { exact: true }).waitFor();
    expect(bodies("POST", "/api/enterprise/invitations")).toEqual([
      ["/api/enterprise/invitations", { email: "Zoe@Acme.test", role: "member", external: true, groupId: "design" }],
    ]);
    expect(await form.getByRole("textbox", { name: "Work email" }).inputValue()).toBe("");
    expect(await form.getByRole("button", { name: "Invite" }).isDisabled()).toBe(true);
    expect(await form.getByRole("group", { name: "Group", exact: true }).getByText("None", { exact: true }).count()).toBe(1);

    await form.getByRole("listitem").filter({ hasText: "new@acme.test" }).getByRole("button", { name: "Revoke" }).click();
    await expect.poll(() => form.getByText("new@acme.test", { exact: true }).count()).toBe(0);
    expect(bodies("DELETE", "/api/enterprise/invitations/")).toEqual([["/api/enterprise/invitations/inv-1", undefined]]);
  });

  it("groups are created with Enter and deleted; the policy switch sends its one key", async () => {
    await open(enterpriseAs("owner"));
    const name = panel().getByRole("textbox", { name: "New group name" });
    await name.fill("   ");
    await name.press("Enter");
    await name.fill("Support");
    await name.press("Enter");
    await block("Groups").getByText("Support", { exact: true }).waitFor();
    expect(await name.inputValue()).toBe("");
    expect(bodies("POST", "/api/enterprise/groups")).toEqual([["/api/enterprise/groups", { name: "Support" }]]);
    await group("Sales").getByRole("button", { name: "Remove", exact: true }).click();
    await expect.poll(() => block("Groups").getByText("Sales", { exact: true }).count()).toBe(0);

    // The box follows the enterprise as read again, not the click.
    await panel().getByRole("checkbox", { name: "Allow external AI features" }).click();
    await expect.poll(() => panel().getByRole("checkbox", { name: "Allow external AI features" }).isChecked()).toBe(true);
    expect(bodies("PATCH", "/api/enterprise/policy")).toEqual([["/api/enterprise/policy", { aiEnabled: true }]]);
    expect(await panel().getByRole("checkbox", { name: "Allow hosted and local MCP" }).isChecked()).toBe(true);
  });

  it("a refused change shows the service's message in its area, and the data stays as last read", async () => {
    await open(enterpriseAs("owner"));
    standin.script({ method: "DELETE", path: "/api/enterprise/groups/sales", status: 409, json: { error: "Sales still owns shared collections" } });
    await group("Sales").getByRole("button", { name: "Remove", exact: true }).click();
    await panel().getByRole("alert").getByText("Sales still owns shared collections").waitFor();
    expect(await block("Groups").getByText("Sales", { exact: true }).count()).toBe(1);
    // The company sign-in area keeps its own error line: it shows none.
    expect(await connection("Okta").getByRole("alert").count()).toBe(0);
    standin.script({ method: "PATCH", path: "/api/enterprise/sso/enforcement", status: 503, json: {} });
    await panel().getByRole("button", { name: "Require company sign-in" }).click();
    await panel().getByRole("button", { name: "Require it now" }).click();
    await expect.poll(() => panel().getByRole("alert").allTextContents()).toEqual(["Sales still owns shared collections", "An error occurred"]);
    expect(await panel().getByRole("button", { name: "Require company sign-in" }).isEnabled()).toBe(true);
  });

  it("a change whose connection drops shows each area's own text, never the browser's", async () => {
    await open(enterpriseAs("owner"));
    // The browser sends a request again when a kept-alive connection closes
    // unanswered: every attempt is dropped.
    standin.script({ method: "DELETE", path: "/api/enterprise/groups/sales", times: 10, destroy: true });
    await group("Sales").getByRole("button", { name: "Remove", exact: true }).click();
    await panel().getByRole("alert").getByText("Could not complete the change.").waitFor();
    standin.script({ method: "PATCH", path: "/api/enterprise/sso/enforcement", times: 10, destroy: true });
    await panel().getByRole("button", { name: "Require company sign-in" }).click();
    await panel().getByRole("button", { name: "Require it now" }).click();
    await expect.poll(() => panel().getByRole("alert").allTextContents()).toEqual(["Could not complete the change.", "The change could not be saved."]);
    expect(await block("Groups").getByText("Sales", { exact: true }).count()).toBe(1);
  });

  it("an id holding a slash is refused before anything is sent, with the area's text; other ids go encoded, with the token", async () => {
    const seed = enterpriseAs("owner");
    seed.enterprise!.members!.push({ userId: "u/2 x", email: "slash@acme.test", role: "member" }, { userId: "u 3?", email: "space@acme.test", role: "member" });
    await open(seed);
    await member("slash@acme.test").getByRole("button", { name: "Remove", exact: true }).click();
    await panel().getByRole("alert").getByText("Could not complete the change.").waitFor();
    expect(requests("DELETE", "/api/enterprise/members")).toEqual([]);
    await member("space@acme.test").getByRole("button", { name: "Remove", exact: true }).click();
    await expect.poll(() => member("space@acme.test").count()).toBe(0);
    const [sent] = requests("DELETE", "/api/enterprise/members");
    expect(sent!.path).toBe("/api/enterprise/members/u%203%3F");
    expect(sent!.headers.authorization).toBe(`Bearer ${DEFAULT_TOKEN}`);
  });

  it("Require company sign-in asks first; Require it now sends the enforcement and Allow sign-in links again undoes it", async () => {
    await open(enterpriseAs("owner"));
    const require = panel().getByRole("button", { name: "Require company sign-in" });
    const allow = panel().getByRole("button", { name: "Allow sign-in links again" });
    expect(await allow.isDisabled()).toBe(true);
    await require.click();
    const confirmation = panel().getByRole("alert").filter({ hasText: "This takes effect immediately" });
    await confirmation.getByText(
      "This takes effect immediately: non-company sessions on the covered domains stop working. An operator can suspend the requirement for up to an hour in an outage.",
    ).waitFor();
    expect(requests("PATCH", "/api/enterprise/sso/enforcement")).toEqual([]);
    await confirmation.getByRole("button", { name: "Cancel" }).click();
    expect(await confirmation.count()).toBe(0);

    await require.click();
    await panel().getByRole("button", { name: "Require it now" }).click();
    // Require is disabled while the request is out too: the requirement holds once Allow comes on.
    await expect.poll(() => allow.isEnabled()).toBe(true);
    expect(await require.isDisabled()).toBe(true);
    expect(await confirmation.count()).toBe(0);
    await allow.click();
    await expect.poll(() => require.isEnabled()).toBe(true);
    expect(bodies("PATCH", "/api/enterprise/sso/enforcement")).toEqual([
      ["/api/enterprise/sso/enforcement", { enforced: true }],
      ["/api/enterprise/sso/enforcement", { enforced: false }],
    ]);
  });

  it("a draft's domains go trimmed and lower-cased without empty entries; its configuration sends only its protocol's fields and keeps no secret", async () => {
    await open(enterpriseAs("owner"));
    const draft = panel().getByRole("group", { name: "New connection" });
    await draft.getByRole("textbox", { name: "Name" }).fill("Entra");
    await draft.getByRole("radio", { name: "OIDC" }).click();
    await draft.getByRole("textbox", { name: "Domains, comma separated" }).fill(" EU.Acme.TEST ,, Shop.Acme.test ,");
    await draft.getByRole("button", { name: "Create draft" }).click();
    const entra = connection("Entra");
    await entra.waitFor();
    const [reserve] = requests("POST", "/api/enterprise/sso");
    expect(reserve!.body).toBe('{"label":"Entra","protocol":"oidc","domains":["eu.acme.test","shop.acme.test"]}');
    // The draft resets, and the new connection is the selected one.
    expect(await draft.getByRole("textbox", { name: "Name" }).inputValue()).toBe("");
    expect(await draft.getByRole("radio", { name: "SAML" }).getAttribute("aria-checked")).toBe("true");
    expect(await entra.getByRole("button", { name: "Configuration" }).isDisabled()).toBe(true);
    expect(await entra.getByRole("button", { name: "Get DNS token" }).count()).toBe(0);

    const configuration = panel().getByRole("group", { name: "Configuration · Entra" });
    await configuration.getByLabel("Issuer").fill("https://login.example.test/tenant");
    await configuration.getByLabel("Client ID").fill("client-1");
    await configuration.getByLabel("Client secret").fill("s3cret-value");
    await configuration.getByRole("button", { name: "Save configuration" }).click();
    await entra.getByRole("button", { name: "Get DNS token" }).waitFor();
    const [put] = requests("PUT", "/api/enterprise/sso/connections/");
    expect(put!.json).toEqual({ issuer: "https://login.example.test/tenant", clientId: "client-1", clientSecret: "s3cret-value" });
    expect(await configuration.getByRole("button", { name: "Save configuration" }).isDisabled()).toBe(true);
    expect(await configuration.getByLabel("Client secret").inputValue()).toBe("");
    expect(await page.content()).not.toContain("s3cret-value");

    await entra.getByRole("button", { name: "Get DNS token" }).click();
    await entra.getByText(/^eu\.acme\.test · Record: _tessaron-verification\.eu\.acme\.test · Value: tessaron-verify=/).waitFor();
    await entra.getByRole("button", { name: "Verify domains" }).click();
    await panel().getByRole("group", { name: "Entra · Waiting for review" }).waitFor();
    expect(await panel().getByRole("group", { name: "Entra · Waiting for review" }).getByRole("button", { name: "Delete" }).count()).toBe(0);
  });

  it("a SAML draft shows no DNS actions until its metadata is saved; an active OIDC connection rotates a secret of 8 characters or more", async () => {
    await open(enterpriseAs("owner"));
    const okta = connection("Okta");
    expect(await okta.getByRole("button", { name: "Get DNS token" }).count()).toBe(0);
    expect(await okta.getByText(/^SAML · saml-okta$/).count()).toBe(1);
    await okta.getByText(/^Endpoints · Redirect: .*\/api\/sso\/callback\/okta · ACS: .* · Entity ID: .* · Metadata: /).waitFor();
    await okta.getByRole("button", { name: "Configuration" }).click();
    const configuration = panel().getByRole("group", { name: "Configuration · Okta" });
    expect(await configuration.getByLabel("Issuer").count()).toBe(0);
    await configuration.getByLabel("Identity provider metadata XML").fill("<EntityDescriptor/>");
    await configuration.getByRole("button", { name: "Save configuration" }).click();
    await okta.getByRole("button", { name: "Verify domains" }).waitFor();
    expect(requests("PUT", "/api/enterprise/sso/connections/okta/configuration")[0]!.json).toEqual({ samlMetadata: "<EntityDescriptor/>" });
    expect(await configuration.getByRole("button", { name: "Save configuration" }).isDisabled()).toBe(true);
    await okta.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => connection("Okta").count()).toBe(0);
    expect(await panel().getByRole("group", { name: /^Configuration · / }).count()).toBe(0);

    const main = connection("Main IdP");
    const secret = main.getByLabel("Client secret");
    const rotate = main.getByRole("button", { name: "Rotate secret" });
    await secret.fill("1234567");
    expect(await rotate.isDisabled()).toBe(true);
    await secret.fill("12345678");
    await rotate.click();
    await expect.poll(() => secret.inputValue()).toBe("");
    expect(bodies("PATCH", "/api/enterprise/sso/connections/")).toEqual([["/api/enterprise/sso/connections/main/secret", { clientSecret: "12345678" }]]);
    await main.getByRole("button", { name: "Disable" }).click();
    await panel().getByRole("group", { name: "Main IdP · Disabled" }).getByRole("button", { name: "Enable" }).waitFor();
    await panel().getByText("corp.acme.test · no connection").waitFor();
  });

  it("an invitation shows in the general tab; accepting it sends its encoded id and brings the Enterprise tab", async () => {
    await open({ pendingInvitation: { id: "inv 7", enterpriseName: "Globex" } }, { tab: false });
    await page.getByText("You have an invitation to join Globex.").waitFor();
    expect(await page.getByRole("tab", { name: "Enterprise" }).count()).toBe(0);
    await page.getByRole("button", { name: "Accept invitation" }).click();
    await page.getByRole("tab", { name: "Enterprise" }).waitFor();
    expect(bodies("POST", "/api/enterprise/invitations/")).toEqual([["/api/enterprise/invitations/inv%207/accept", {}]]);
    expect(await page.getByText("You have an invitation to join Globex.").count()).toBe(0);
    // The arrow keys move between the tabs.
    await page.getByRole("tab", { name: "General" }).focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => page.getByRole("tab", { name: "Enterprise" }).getAttribute("aria-selected")).toBe("true");
    await panel().getByText("Role: Member").waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Enterprise");
    // The summary the title bar reads was fetched again after the change.
    const summaries = (standin.log({ kind: "http", method: "GET", path: "/api/enterprise/summary" }) as HttpLogEntry[]).length;
    expect(summaries).toBeGreaterThanOrEqual(2);
  });

  it.each(["light", "dark"] as const)("draws the tab in the %s theme (kept as screenshots)", async (theme) => {
    await open(enterpriseAs("owner"), { theme });
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe(theme);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(artefacts, `enterprise-${theme}.png`) });
    await page.getByRole("heading", { name: "Invitations" }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artefacts, `enterprise-${theme}-invitations.png`) });
    await panel().getByRole("button", { name: "Require company sign-in" }).click();
    await page.getByRole("heading", { name: "Company sign-in" }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artefacts, `enterprise-${theme}-sign-in.png`) });
    await connection("Okta").getByRole("button", { name: "Configuration" }).click();
    await panel().getByRole("group", { name: "Configuration · Okta" }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artefacts, `enterprise-${theme}-configuration.png`) });
  });
});
