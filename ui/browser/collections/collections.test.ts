// The collection tabs, the collections panel and tags in chromium, on the
// fake host and the fake items service with the service client talking to
// the stand-in over real HTTP: the scope around a search, the row that
// slides under a still pointer after a move to a collection, the member checks,
// a shared collection's exact request and its answer applied, made once
// when a retry follows an answer that failed to apply, then edited and
// shared, a viewer's
// Details, the tag chips' order and a detach, the add-tag dialog; with
// screenshots of the panel and the dialog in both themes.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, DEFAULT_USER, startStandin, type HttpLogEntry, type Standin } from "../../../tools/service-standin/index.js";
import { artefactFolder } from "../../test/artefacts";
import { launchChromium, openReadyPage } from "../harness";
import { expectButtonsOverDateUnderPointer } from "../rows/still-pointer";
import type { CollectionsPageOptions } from "./page";

const url = inject("harnessUrl");
const artefacts = artefactFolder("collections");

describe.skipIf(!inject("chromium"))("collections and tags in chromium", () => {
  let browser: Browser;
  let standin: Standin;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
    page = await openReadyPage(browser, `${url}collections/index.html`, { width: 360, height: 620 }, errors, { console: false });
  });
  afterAll(async () => {
    await browser?.close();
    await standin?.close();
  });
  beforeEach(() => {
    standin.reset();
    errors.length = 0;
  });

  const open = (options: Partial<CollectionsPageOptions> = {}) =>
    page.evaluate((o) => window.collectionsPage!.open(o), { service: standin.url, ...options });
  const tab = (name: RegExp) => page.getByRole("tab", { name });
  const panel = () => page.getByRole("dialog", { name: "Collections" });
  const openPanel = async () => {
    await page.getByRole("button", { name: "New collection" }).click();
    await panel().waitFor();
  };
  /** Draws a state in each theme, from the start, and keeps its screenshot. */
  async function shoot(name: string, draw: (theme: "light" | "dark") => Promise<void>) {
    for (const theme of ["light", "dark"] as const) {
      await draw(theme);
      await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe(theme);
      await page.screenshot({ path: join(artefacts, `${name}-${theme}.png`) });
    }
  }
  const row = (text: string) => page.getByRole("feed", { name: "Item history" }).getByRole("article", { name: new RegExp(`^${text}`) });

  it("a search over the Work tab selects All; clearing it selects Work again", async () => {
    await open({ collections: [{ id: "work", name: "Work" }], items: [{ text: "work note", collectionId: "work" }, { text: "inbox note" }] });
    await expect.poll(() => tab(/^Inbox/).getAttribute("aria-selected")).toBe("true");
    await tab(/^Work/).click();
    await row("work note").waitFor();
    const field = page.getByRole("textbox", { name: "Search items" });
    await field.fill("note");
    await expect.poll(() => tab(/^All/).getAttribute("aria-selected")).toBe("true");
    await row("inbox note").waitFor();
    expect(await page.evaluate(() => window.collectionsPage!.filter())).toEqual({ search: "note" });
    await expect.poll(() => tab(/^All/).textContent()).toContain("2 / 2");
    await field.fill("");
    await expect.poll(() => tab(/^Work/).getAttribute("aria-selected")).toBe("true");
    expect(await tab(/^All/).count()).toBe(0);
    expect(await page.evaluate(() => window.collectionsPage!.filter())).toEqual({ collection: { id: "work" } });
  });

  it("the row that slides under a still pointer after a move from the menu shows its buttons over its date at once", async () => {
    await open({
      collections: [{ id: "work", name: "Work" }],
      items: [{ text: "first note" }, { text: "second note" }, { text: "third note" }, { text: "fourth note" }],
    });
    await row("first note").getByRole("button", { name: "Open item menu" }).click();
    await page.getByRole("menuitem", { name: "Move to collection" }).click();
    await page.getByRole("menuitem", { name: "Work" }).click();
    await expect.poll(() => row("first note").count()).toBe(0);
    await expectButtonsOverDateUnderPointer(page);
    expect(errors).toEqual([]);
  });

  it("the member checks compare addresses as the store keeps them; a shared collection is created through the service with its exact request", async () => {
    await open({ token: DEFAULT_TOKEN });
    await openPanel();
    await page.getByRole("textbox", { name: "Collection name" }).fill("Launch");
    await panel().getByRole("radio", { name: "Shared with team" }).check();
    const email = panel().getByRole("textbox", { name: "Invite by email" });
    await email.fill("  Bob@Example.test ");
    await email.press("Enter");
    await panel().getByRole("combobox", { name: "Access for Bob@Example.test" }).waitFor();
    await email.fill("bob@example.test");
    await panel().getByRole("button", { name: "Add", exact: true }).click();
    await expect.poll(() => panel().getByRole("alert").textContent()).toBe("This email is already in the list.");
    await email.fill(DEFAULT_USER.email.toUpperCase());
    await email.press("Enter");
    await expect.poll(() => panel().getByRole("alert").textContent()).toBe("You cannot add your own email address.");
    await panel().getByRole("combobox", { name: "Access for Bob@Example.test" }).selectOption("editor");
    await panel().getByRole("button", { name: "Create" }).click();
    await panel().waitFor({ state: "detached" });

    const posts = standin.log({ kind: "http", method: "POST", path: "/api/collections" }) as HttpLogEntry[];
    expect(posts.length).toBe(1);
    const body = JSON.parse(posts[0]!.body);
    expect(body).toEqual({
      id: expect.stringMatching(/^[A-Za-z0-9_-]{21}$/),
      name: "Launch",
      color: "blue",
      icon: "folder",
      visibility: "shared",
      members: [{ email: "bob@example.test", role: "editor" }],
      ownerEmail: DEFAULT_USER.email,
      sharingVersion: 1,
    });
    expect(posts[0]!.headers.authorization).toBe(`Bearer ${DEFAULT_TOKEN}`);
    // The answer is applied locally and the new collection is the scope.
    const kept = await page.evaluate(() => window.collectionsPage!.collections());
    expect(kept.map((c) => [c.id, c.visibility, c.role])).toEqual([[body.id, "shared", "owner"]]);
    expect(await page.evaluate(() => window.collectionsPage!.calls("items_create_collection").length)).toBe(0);
    await expect.poll(() => tab(/^Launch/).getAttribute("aria-selected")).toBe("true");
    expect(await tab(/^Launch/).textContent()).toContain("Team");
  });

  it("a shared collection whose answer fails to apply is made once, on a retry of the same form; then edited and shared", async () => {
    await open({ token: DEFAULT_TOKEN });
    await openPanel();
    await page.getByRole("textbox", { name: "Collection name" }).fill("Launch");
    await panel().getByRole("radio", { name: "Shared with team" }).check();
    // The service makes the collection, and its answer is not taken in locally.
    await page.evaluate(() => window.collectionsPage!.failOnce("items_sync_apply_remote", { status: null, message: "database is locked" }));
    await panel().getByRole("button", { name: "Create" }).click();
    await panel().getByRole("alert").getByText("Could not create the collection. Please try again.").waitFor();
    await panel().getByRole("button", { name: "Create" }).click();
    await panel().waitFor({ state: "detached" });

    const posts = (standin.log({ kind: "http", method: "POST", path: "/api/collections" }) as HttpLogEntry[]).map((entry) => entry.json as { id: string });
    expect(posts).toHaveLength(2);
    expect(posts[1]!.id).toBe(posts[0]!.id);
    expect(standin.collections().map((c) => [c.id, c.name])).toEqual([[posts[0]!.id, "Launch"]]);
    const [kept] = await page.evaluate(() => window.collectionsPage!.collections());
    expect(kept).toMatchObject({ id: posts[0]!.id, name: "Launch", visibility: "shared" });

    // Renamed and shared with a person through its settings.
    await openPanel();
    await panel().getByRole("button", { name: "Settings for Launch" }).click();
    await panel().getByRole("textbox", { name: "Collection name" }).fill("Launch plan");
    const email = panel().getByRole("textbox", { name: "Invite by email" });
    await email.fill("bob@example.test");
    await email.press("Enter");
    await panel().getByRole("button", { name: "Save changes" }).click();
    await expect.poll(() => standin.collections().map((c) => [c.name, c.members])).toEqual([["Launch plan", [{ email: "bob@example.test", role: "viewer" }]]]);
    await expect.poll(() => page.evaluate(() => window.collectionsPage!.collections().then((all) => all.map((c) => [c.name, c.members])))).toEqual([
      ["Launch plan", [{ email: "bob@example.test", role: "viewer" }]],
    ]);
    expect(standin.collections()).toHaveLength(1);
    expect(errors).toEqual([]);
  });

  it("signed out, Shared cannot be chosen and says why", async () => {
    await open();
    await openPanel();
    expect(await panel().getByRole("radio", { name: "Shared with team" }).isDisabled()).toBe(true);
    await panel().getByText("Sign in to share collections with a team.").waitFor();
  });

  it("a viewer of a shared collection sees Details, with no remove button", async () => {
    await shoot("details", (theme) => viewerDetails(theme));
  });

  async function viewerDetails(theme: "light" | "dark") {
    await open({
      theme,
      token: DEFAULT_TOKEN,
      collections: [
        {
          id: "design", name: "Design", color: "violet", icon: "star", visibility: "shared", role: "viewer", canManage: false,
          ownerId: "someone", ownerEmail: "lead@example.test", members: [{ email: DEFAULT_USER.email, role: "viewer" }],
        },
      ],
    });
    await openPanel();
    const details = panel().getByRole("button", { name: "Settings for Design", exact: true });
    expect(await details.textContent()).toBe("Details");
    expect(await panel().getByRole("button", { name: "Remove Design" }).count()).toBe(0);
    await details.click();
    const view = panel().getByRole("region", { name: "Settings for Design" });
    await expect.poll(() => view.textContent()).toContain("Your role: Viewer");
    expect(await view.textContent()).toContain("Owner: lead@example.test");
  }

  it("tags show shortest first, detach through the remove button, and are added through the dialog", async () => {
    await open({ items: [{ text: "tagged", tags: ["design", "ui", "a"] }] });
    const chips = row("tagged").getByRole("button", { name: /^Filter by tag/ });
    await expect.poll(() => chips.allTextContents()).toEqual(["a", "ui", "design"]);
    await row("tagged").getByRole("button", { name: "Remove ui" }).click();
    await expect.poll(() => chips.allTextContents()).toEqual(["a", "design"]);
    const detached = await page.evaluate(() => window.collectionsPage!.calls("items_detach_tag"));
    expect(detached.map((c) => c.tagName)).toEqual(["ui"]);
    await row("tagged").getByRole("button", { name: "Add new tag" }).click();
    const dialog = page.locator("#new-tag-dialog");
    await dialog.getByRole("button", { name: "design" }).waitFor();
    expect(await dialog.getByRole("listitem").allTextContents()).toEqual(["a", "design", "ui"]);
    await dialog.getByPlaceholder("Create a new tag").fill("  release ");
    await dialog.getByPlaceholder("Create a new tag").press("Enter");
    await dialog.waitFor({ state: "hidden" });
    await expect.poll(() => chips.allTextContents()).toEqual(["a", "design", "release"]);
    // A chip filters by its tag, pressed while it does.
    await chips.filter({ hasText: "release" }).click();
    await expect.poll(() => page.evaluate(() => window.collectionsPage!.filter().tags)).toEqual(["release"]);
    await expect.poll(() => chips.filter({ hasText: "release" }).getAttribute("aria-pressed")).toBe("true");
    expect(errors).toEqual([]);
  });

  it("a tag the store refuses without a message is told by the dialog's own text", async () => {
    await open({ items: [{ text: "tagged", tags: ["a"] }] });
    await page.evaluate(() => window.collectionsPage!.fail("items_attach_tag", { status: 500 }));
    await row("tagged").getByRole("button", { name: "Add new tag" }).click();
    const dialog = page.locator("#new-tag-dialog");
    await dialog.getByPlaceholder("Create a new tag").fill("release");
    await dialog.getByPlaceholder("Create a new tag").press("Enter");
    await page.locator("[data-sonner-toast]").getByText("Unable to add this tag", { exact: true }).waitFor();
    expect(await page.getByText("[object Object]").count()).toBe(0);
  });

  it("the sync issues' buttons are named by the record they act on", async () => {
    await open({
      token: DEFAULT_TOKEN,
      boundUserId: DEFAULT_USER.id,
      items: [{ id: "kept", text: "kept here" }],
      rejected: [{ userId: DEFAULT_USER.id, item: { id: "big", text: "a long edit" }, reason: "too_large", recordedAt: 1, authorizedItem: null }],
    });
    await page.getByRole("heading", { name: "Sync issues (1)" }).waitFor();
    expect(await page.getByRole("button", { name: "Export rejected item big", exact: true }).textContent()).toBe("Export");
    expect(await page.getByRole("button", { name: "Discard rejected item big", exact: true }).textContent()).toBe("Discard recovery");
  });

  it("the panel and the add-tag dialog in both themes", async () => {
    await shoot("panel", async (theme) => {
      await open({
        theme,
        token: DEFAULT_TOKEN,
        collections: [{ id: "work", name: "Work", color: "amber", icon: "briefcase" }],
        items: [{ text: "tagged", tags: ["design", "ui"] }],
      });
      await openPanel();
      await panel().getByRole("radio", { name: "Shared with team" }).check();
      await panel().getByRole("textbox", { name: "Invite by email" }).fill("ann@example.test");
      await panel().getByRole("textbox", { name: "Invite by email" }).press("Enter");
    });
    await shoot("add-tag", async (theme) => {
      await open({ theme, items: [{ text: "tagged", tags: ["design", "ui"] }, { text: "other", tags: ["notes"] }] });
      await row("tagged").getByRole("button", { name: "Add new tag" }).click();
      await page.locator("#new-tag-dialog").getByRole("button", { name: "notes" }).waitFor();
    });
    await open({ token: DEFAULT_TOKEN });
    await openPanel();
    // The panel stays inside the window.
    const box = (await panel().boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(360);
    expect(box.y + box.height).toBeLessThanOrEqual(620);
  });

  it("an enterprise member shares with a group through the service: the audience in the request, the groups from the enterprise view", async () => {
    standin.script([
      { method: "GET", path: "/api/enterprise/summary", json: { name: "Acme" }, times: 5 },
      { method: "GET", path: "/api/enterprise", json: ENTERPRISE, times: 5 },
    ]);
    await open({ token: DEFAULT_TOKEN, collections: [{ id: "mine", name: "Mine" }] });
    // A private collection of an enterprise user carries its badge.
    await expect.poll(() => tab(/^Mine/).textContent()).toContain("Private");
    await openPanel();
    await page.getByRole("textbox", { name: "Collection name" }).fill("Launch");
    await panel().getByRole("radio", { name: "Shared with team" }).check();
    expect(await panel().getByRole("checkbox", { name: "Everyone at Acme" }).count()).toBe(0);
    await panel().getByRole("button", { name: "Create" }).click();
    await panel().getByRole("alert").filter({ hasText: "Invite a group or at least one person." }).waitFor();
    await panel().getByRole("option", { name: /Design/ }).click();
    await panel().getByRole("combobox", { name: "Group access" }).selectOption("editor");
    await panel().getByRole("button", { name: "Create" }).click();
    await panel().waitFor({ state: "detached" });
    const [post] = standin.log({ kind: "http", method: "POST", path: "/api/collections" }) as HttpLogEntry[];
    expect(JSON.parse(post!.body)).toMatchObject({
      name: "Launch",
      visibility: "shared",
      members: [],
      audience: { kind: "group", role: "editor", enterpriseId: "acme", groupIds: ["g-design"], groupNames: ["Design"] },
      sharingVersion: 1,
    });
    await expect.poll(() => tab(/^Launch/).getAttribute("aria-selected")).toBe("true");
  });
});

const ENTERPRISE = {
  enterprise: { id: "acme", name: "Acme", aiEnabled: false, mcpEnabled: false },
  membership: { role: "member", external: false },
  canManageMembers: false,
  canManagePolicy: false,
  groups: [
    { id: "g-design", name: "Design", role: "member", members: [{ userId: "u1", email: "dana@example.test", role: "member" }] },
    { id: "g-finance", name: "Finance", role: null, members: [] },
  ],
  members: [],
  invitations: [],
};
