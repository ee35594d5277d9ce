// axe-core in chromium over every harness page that draws the interface, in
// the light and the dark theme, in the states a user meets: the whole
// interface's sign-in page and history (with the app menu open, with a
// toast), the settings page (signed in, with the website set-up and the MCP
// dialog open, its Enterprise tab as an owner with the enforcement
// confirmation and a connection's configuration, and a pending invitation), the history page with an item of every kind (a panel of one-line rows, a row's menu open,
// multi-select on, a rewind range committed, empty), the rows with a collection list, the filter
// popover's menu and a picker, both set-up steps, the window-manager guide's
// two screens and its alert, the hiding notice, the delete and manual-item
// dialogs, a few previews, the drop page, a row whose image lies with the
// service, the collections panel (its create form shared with a recipient,
// a viewer's details, a collection's settings, the enterprise form), a row's
// tags with the add-tag dialog, the plain item list, derived rows with their links and the
// source view, the screenshot overlay with its hint and with an area selected. Each case first checks that its theme
// took (on the root, and a page drawn dark or light). The WCAG 2.2 rule on
// pointer target sizes is run as well. A serious or critical violation fails its case with the rule, the elements and axe's account of
// each; every case's violations of every impact are kept as JSON under the
// "accessibility" artefacts, and the elements in violation counted by impact
// in one line per case.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { DEFAULT_TOKEN, DEFAULT_USER, startStandin, textChunks, type EnterpriseSeed, type Standin } from "../../tools/service-standin/index.js";
import type { Item } from "../src/host/item-records";
import { artefactFolder } from "../test/artefacts";
import { showTheme } from "./colours";
import { enterpriseAs } from "../test/enterprise";
import { launchChromium } from "./harness";
import { FIXTURES } from "./previews/fixtures";
import type { CollectionsPageOptions } from "./collections/page";

const harness = inject("harnessUrl");
const artefacts = artefactFolder("accessibility");
const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

type Theme = "light" | "dark";
type Impact = "minor" | "moderate" | "serious" | "critical";
const IMPACTS: Impact[] = ["critical", "serious", "moderate", "minor"];

interface AxeNode {
  target: unknown[];
  failureSummary?: string;
  html: string;
}
interface AxeViolation {
  id: string;
  impact: Impact | null;
  help: string;
  nodes: AxeNode[];
}

// Rules about the whole document's outline, which a page that draws one part
// of the interface alone (no frame, no landmarks, no page heading) cannot
// meet; the pages that mount the frame keep them.
const PART_PAGE_RULES = ["region", "landmark-one-main", "page-has-heading-one"];

// The focus guards a popover's focus manager puts on either side of it are
// hidden from assistive technology yet in the tab order: they never keep
// focus but hand it on at once, as their library documents. axe counts them
// as hidden focusable elements, so they are left out of what it measures;
// everything around them is measured.
const LEFT_OUT = ["[data-floating-ui-focus-guard]"];

// Buttons whose shown word and whose name the product's texts both fix, the
// name saying what the button acts on ("Details" named "Settings for
// {name}", "Discard recovery" named "Discard rejected item {id}"): the rule
// that a name hold the shown words is left out for them alone.
const FIXED_NAMES = { rule: "label-content-name-mismatch", selectors: [".collections-panel-settings", ".sync-issues-actions .button-danger"] };

/** The harness pages that draw a new state on request, so that one page serves every case of a theme. */
const REDRAWN = new Set(["history/index.html", "rows/index.html", "previews/index.html", "remote-assets/index.html", "guides/index.html", "collections/index.html"]);

interface Case {
  name: string;
  /** The harness page, relative to the harness pages' folder; "/" is the whole interface at the server's root. */
  path: string;
  /** The page mounts the application's frame, which applies the theme itself. */
  frame?: boolean;
  /** Set in local storage before the page's own scripts run, on a page of the case's own. */
  stored?: Record<string, string>;
  /** Signed in to the stand-in service from the start. */
  signedIn?: boolean;
  /** The stand-in's enterprise for the case (none unless given). */
  enterprise?: EnterpriseSeed;
  /** Brings the page into the state to measure. */
  prepare(page: Page): Promise<void>;
}

// A PNG of 24 by 16 blue pixels, the image another device uploaded.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAABgAAAAQCAIAAACDRijCAAAAGklEQVR4nGOwzr9BFcQwatCoQaMGjRpEGQIAPmhDH6qMi0MAAAAASUVORK5CYII=",
  "base64",
);
const REMOTE = { id: "remote-shot", text: null, image: "asset:shot", contentType: "image" as const, subType: "screenshot" };

/** One item of every kind, newest first; the derived item reads the screenshot below it. */
const EVERY_KIND: Array<Partial<Item>> = [
  { id: "derived", text: "Text read from the screenshot", contentType: "text", derivationKind: "ocr_extracted", sourceItemId: "shot" },
  { id: "shot", text: null, image: "asset:shot", contentType: "image", subType: "screenshot" },
  {
    id: "files",
    text: null,
    contentType: "files",
    files: [
      { name: "report.pdf", mimeType: "application/pdf", byteLength: 120_000, assetId: "report_pdf" },
      { name: "notes.txt", mimeType: "text/plain", byteLength: 300, assetId: "notes_txt" },
    ],
  },
  {
    id: "html",
    text: "Quarterly figures",
    contentType: "rich_content",
    subType: "html",
    richContent: {
      version: 1,
      platform: "portable",
      textEdited: false,
      assets: [],
      items: [
        {
          formats: [{ type: "public.html", status: "captured", assetId: "n0" }],
          text: "Quarterly figures",
          html: "<h2>Quarterly figures</h2><p>Up <b>4%</b> on the year.</p>",
          images: [],
          structure: null,
        },
      ],
    },
  },
  { id: "link", text: "https://example.com/articles/42", contentType: "link" },
  { id: "code", text: "const kept = formats.filter((f) => f.captured);", contentType: "code", subType: "js" },
  { id: "text", text: "Meeting moved to Thursday at ten", contentType: "text" },
];

/** Rows of one line, filling the panel: plain texts, some with their application's or website's badge, and tags. */
const ONE_LINE: Array<Partial<Item>> = Array.from({ length: 14 }, (_, i) => ({
  id: `line-${i}`,
  text: `Copied line ${i + 1}`,
  contentType: "text" as const,
  ...(i % 3 === 0 ? { sourceApp: { id: "org.example.Editor", name: "Editor", iconPng: null } } : {}),
  ...(i % 4 === 1 ? { itemSource: { version: 1, basis: "observed", path: [{ kind: "website", id: "example.com", name: "example.com" }] } } : {}),
  ...(i === 2 ? { tags: ["work"], itemsToTags: [{ tagName: "work" }] } : {}),
}));

// A translation of a rephrased text of a plain one, an extracted text whose
// image is not in the list, and one whose source was deleted.
const DERIVED: Array<Partial<Item>> = [
  { id: "tr", text: "Bonjour tout le monde", contentType: "text", derivationKind: "translated_text", sourceItemId: "re", targetLanguage: "fr" },
  { id: "re", text: "Hello, everyone!", contentType: "text", derivationKind: "rephrased", sourceItemId: "pl" },
  { id: "pl", text: "hello everyone", contentType: "text" },
  { id: "oc", text: "Text read from a picture", contentType: "text", derivationKind: "ocr_extracted", sourceItemId: "elsewhere" },
  { id: "de", text: "A description", contentType: "text", derivationKind: "image_description", sourceItemId: null },
];

const openHistory = (page: Page, items: Array<Partial<Item>>) => page.evaluate((list) => window.historyPage!.open({ items: list }), items);
const historyRows = (page: Page) => page.getByRole("feed", { name: "Item history" }).getByRole("article");

async function openSearch(page: Page) {
  await page.evaluate(() =>
    window.searchPage!.open({
      collections: [{ id: "work", name: "Work" }],
      items: [
        { text: "a note", tags: ["todo"], app: "org.example.Editor" },
        { text: "const a = 1;", contentType: "code", collection: "work" },
      ],
    }),
  );
  await page.locator(".rows:not([data-loading])").waitFor({ state: "attached" });
  await page.getByRole("button", { name: /^Filters/ }).click();
}

/** The collections page with its panel open. */
async function openCollections(page: Page, standin: Standin, options: Partial<CollectionsPageOptions>) {
  await page.evaluate((o) => window.collectionsPage!.open(o), { service: standin.url, ...options });
  await page.getByRole("button", { name: "New collection" }).click();
  await page.getByRole("dialog", { name: "Collections" }).waitFor();
}

const A11Y_ENTERPRISE = {
  enterprise: { id: "acme", name: "Acme" },
  membership: { role: "owner" },
  canManageMembers: true,
  groups: [{ id: "g1", name: "Design", role: "admin", members: [{ email: "dana@example.test" }] }],
  members: [{ email: "dana@example.test" }],
};

function previewCase(name: string): Case {
  return {
    name: `preview: ${name}`,
    path: "previews/index.html",
    async prepare(page) {
      await page.evaluate((fixture) => window.previewPage!.show(fixture), name);
      await page.locator(`section[data-fixture="${name}"] ${FIXTURES[name]!.ready}`).first().waitFor({ state: "attached" });
    },
  };
}

function casesWith(standin: () => Standin): Case[] {
  const profile = (stored: Record<string, string>) => ({ "tessaron.entry": '"local"', ...stored });
  return [
    {
      name: "interface: the sign-in page",
      path: "/",
      frame: true,
      stored: {},
      prepare: (page) => page.getByRole("button", { name: "Send magic link" }).waitFor(),
    },
    {
      name: "interface: the history",
      path: "/",
      frame: true,
      stored: profile({ shortcut: '"CONTROL+SHIFT+V"' }),
      // The fake host has no item channel: the history is its heading in the frame.
      prepare: (page) => page.getByRole("heading", { name: "Clipboard history" }).waitFor({ state: "attached" }),
    },
    {
      name: "interface: the app menu open",
      path: "/",
      frame: true,
      stored: profile({ shortcut: '"CONTROL+SHIFT+V"' }),
      // Its entries are for a signed-in user.
      signedIn: true,
      async prepare(page) {
        await page.getByRole("button", { name: "App menu" }).click();
        await page.getByRole("menu").waitFor();
      },
    },
    {
      name: "interface: a toast shown",
      path: "/",
      frame: true,
      // A stored shortcut the grammar refuses is told in a toast.
      stored: profile({ shortcut: '"SUPER+ +V"', "tessaron.shortcutSetupSkipped": "true" }),
      prepare: (page) => page.locator("[data-sonner-toast]").waitFor(),
    },
    {
      name: "interface: the settings page",
      path: "/settings",
      frame: true,
      stored: profile({ shortcut: '"CONTROL+SHIFT+V"' }),
      // Signed in, the page has its account rows and the AI features row.
      signedIn: true,
      prepare: (page) => page.getByRole("button", { name: "Sign Out" }).waitFor(),
    },
    {
      name: "interface: the website set-up dialog",
      path: "/settings",
      frame: true,
      stored: profile({ shortcut: '"CONTROL+SHIFT+V"' }),
      async prepare(page) {
        await page.evaluate(() =>
          window.tessaronFake!.answer("clipboardSettings.read", () => ({
            enabled: true,
            clipboardIntegrationEnabled: true,
            sourceAttributionEnabled: false,
            sourceWebsiteEnabled: false,
            extensionConnected: true,
            siteAccessGranted: false,
            contentScriptRegistered: false,
            websiteSetupReady: false,
            epoch: 1,
          })),
        );
        const website = page.getByRole("checkbox", { name: "Auto detect source website" });
        await expect.poll(() => website.isEnabled(), { timeout: 5_000 }).toBe(true);
        await website.click();
        await page.getByRole("dialog", { name: "Set up source website detection" }).waitFor();
      },
    },
    {
      name: "interface: the settings page's Enterprise tab as an owner, confirming enforcement, a connection's configuration open",
      path: "/settings",
      frame: true,
      stored: profile({ shortcut: '"CONTROL+SHIFT+V"' }),
      signedIn: true,
      enterprise: enterpriseAs("owner"),
      async prepare(page) {
        await page.getByRole("tab", { name: "Enterprise" }).click();
        await page.getByText("Role: Owner").waitFor();
        await page.getByRole("button", { name: "Require company sign-in" }).click();
        await page.getByRole("group", { name: /^Okta · / }).getByRole("button", { name: "Configuration" }).click();
        await page.getByRole("group", { name: "Configuration · Okta" }).waitFor();
      },
    },
    {
      name: "interface: the settings page with a pending enterprise invitation",
      path: "/settings",
      frame: true,
      stored: profile({ shortcut: '"CONTROL+SHIFT+V"' }),
      signedIn: true,
      enterprise: { pendingInvitation: { id: "inv-1", enterpriseName: "Globex" } },
      prepare: (page) => page.getByRole("button", { name: "Accept invitation" }).waitFor(),
    },
    {
      name: "interface: the local MCP dialog",
      path: "/settings",
      frame: true,
      stored: profile({ shortcut: '"CONTROL+SHIFT+V"' }),
      async prepare(page) {
        await page.getByRole("button", { name: "Configure" }).click();
        await page.getByRole("dialog", { name: "Tessaron MCP" }).getByRole("checkbox", { name: "Run the local MCP server" }).waitFor();
      },
    },
    {
      name: "history: an item of every kind",
      path: "history/index.html",
      frame: true,
      async prepare(page) {
        await openHistory(page, EVERY_KIND);
        await historyRows(page).nth(EVERY_KIND.length - 1).waitFor();
      },
    },
    {
      name: "history: a panel of one-line rows",
      path: "history/index.html",
      frame: true,
      async prepare(page) {
        await openHistory(page, ONE_LINE);
        await historyRows(page).nth(9).waitFor();
      },
    },
    {
      name: "history: a row's menu open",
      path: "history/index.html",
      frame: true,
      async prepare(page) {
        await openHistory(page, EVERY_KIND);
        await historyRows(page).first().getByRole("button", { name: "Open item menu" }).click();
        await page.getByRole("menu", { name: "Open item menu" }).waitFor();
      },
    },
    {
      name: "history: multi-select on",
      path: "history/index.html",
      frame: true,
      async prepare(page) {
        await openHistory(page, EVERY_KIND);
        await historyRows(page).nth(1).getByRole("checkbox", { name: "Select item" }).check();
        await page.getByRole("toolbar").waitFor();
      },
    },
    {
      name: "history: a rewind range committed",
      path: "history/index.html",
      frame: true,
      async prepare(page) {
        await openHistory(page, EVERY_KIND);
        const handle = page.getByRole("slider", { name: "Rewind history" });
        await handle.and(page.locator(":not([aria-disabled])")).waitFor();
        await handle.focus();
        await page.keyboard.press("Home");
        await page.getByRole("button", { name: "Jump to now" }).waitFor();
      },
    },
    // Derivation links and the source view
    {
      name: "history: derived rows with their links",
      path: "history/index.html",
      frame: true,
      async prepare(page) {
        await openHistory(page, DERIVED);
        await page.locator("svg.derivation-links g[data-link]").first().waitFor();
      },
    },
    {
      name: "history: the source view of a derived source",
      path: "history/index.html",
      frame: true,
      async prepare(page) {
        await openHistory(page, DERIVED);
        await historyRows(page).first().getByRole("button", { name: /^Source of translated item/ }).click();
        await page.getByRole("region", { name: "rephrased item" }).waitFor();
      },
    },
    {
      name: "history: empty",
      path: "history/index.html",
      frame: true,
      async prepare(page) {
        await openHistory(page, []);
        await page.getByRole("heading", { name: "No items yet" }).waitFor();
      },
    },
    {
      name: "rows: the collection list of a row's menu",
      path: "rows/index.html",
      async prepare(page) {
        const work = { id: "work", name: "Work", color: null, icon: null, ownerId: "me", ownerEmail: "me@example.com", visibility: "private" as const, role: "owner" as const, members: [], createdAt: 0, updatedAt: 0 };
        await page.evaluate(
          (collection) =>
            window.rowsPage!.open({ mode: "paste", items: [{ text: "a note" }, { text: "https://example.com", contentType: "link" }], collections: [collection] }),
          work,
        );
        await page.getByRole("button", { name: "Open item menu" }).first().click();
        await page.getByRole("menuitem", { name: "Move to collection" }).click();
        await page.getByRole("menu", { name: "Collections" }).waitFor();
      },
    },
    {
      name: "search: the filter menu",
      path: "search/index.html",
      async prepare(page) {
        await openSearch(page);
        await page.locator(".filter-popover").waitFor();
      },
    },
    {
      name: "search: the date range picker",
      path: "search/index.html",
      async prepare(page) {
        await openSearch(page);
        await page.getByRole("button", { name: /^Date range/ }).click();
        await page.getByRole("button", { name: "Apply" }).waitFor();
      },
    },
    {
      name: "interface: the window-manager guide's choose screen",
      path: "/window-manager",
      frame: true,
      stored: profile({ shortcut: '"CONTROL+SHIFT+V"' }),
      prepare: (page) => page.getByRole("heading", { name: "Set up your window manager yourself" }).waitFor(),
    },
    {
      name: "interface: a window-manager guide with a copied step",
      path: "/window-manager?manager=sway",
      frame: true,
      stored: profile({ shortcut: '"CONTROL+SHIFT+V"' }),
      async prepare(page) {
        await page.getByRole("heading", { name: "Set up sway yourself." }).waitFor();
        await page.getByRole("button", { name: "Copy step 1" }).click();
        await page.getByRole("status").first().getByText(/Copied|Couldn't copy/).waitFor();
      },
    },
    {
      name: "guides: the hiding notice",
      path: "guides/index.html",
      async prepare(page) {
        await page.evaluate(() => window.guidesPage!.open({ page: "hiding" }));
        await page.getByRole("heading", { name: "Tessaron is running! 🥳" }).waitFor();
      },
    },
    {
      name: "guides: the choose screen's alert",
      path: "guides/index.html",
      async prepare(page) {
        await page.evaluate(() => window.guidesPage!.open({ page: "window-manager", manager: "sway" }));
        await page.getByRole("alert").waitFor();
      },
    },
    {
      name: "set-up: choosing the shortcut",
      path: "setup/index.html",
      prepare: (page) => page.getByRole("heading", { name: "Set it up!" }).waitFor(),
    },
    {
      name: "set-up: testing the shortcut",
      path: "setup/index.html",
      async prepare(page) {
        const field = page.getByLabel("Keyboard shortcut");
        await field.focus();
        for (const key of ["Control", "Shift", "KeyK"]) await page.keyboard.down(key);
        for (const key of ["KeyK", "Shift", "Control"]) await page.keyboard.up(key);
        await page.getByRole("button", { name: "Continue" }).click();
        await page.getByRole("heading", { name: "Test your Shortcut!" }).waitFor();
      },
    },
    {
      name: "dialogs: deleting items",
      path: "history-dialogs/index.html",
      async prepare(page) {
        await page.evaluate((service) => window.historyDialogsPage!.open({ items: ["first copy", "second copy"], service }), standin().url);
        await page.getByRole("button", { name: "Select all" }).click();
        await page.getByRole("button", { name: "Delete selected" }).click();
        await page.getByRole("dialog").waitFor();
      },
    },
    {
      name: "dialogs: the chat with an answer",
      path: "ai/index.html",
      async prepare(page) {
        const service = standin();
        const session = { authorization: `Bearer ${DEFAULT_TOKEN}`, "content-type": "application/json" };
        await fetch(`${service.api}/ai-consent`, { method: "POST", headers: session, body: JSON.stringify({ version: "1" }) });
        service.chat({ chunks: textChunks(["Both notes are about **fruit**:\n\n- apples\n- pears"]) });
        await page.evaluate((options) => window.aiPage!.open(options), {
          service: service.url,
          token: DEFAULT_TOKEN,
          items: [{ id: "chatitem000000000001", text: "apples" }, { id: "chatitem000000000002", text: "pears" }],
        });
        await page.getByRole("checkbox", { name: "Select item" }).first().check();
        await page.getByRole("toolbar").getByRole("button", { name: "Chat" }).click();
        const input = page.getByRole("textbox", { name: "Message the assistant" });
        await input.fill("What are these about?");
        await input.press("Enter");
        await page.getByRole("dialog").locator("strong").waitFor();
      },
    },
    ...(["the hint", "an area selected"] as const).map((state) => ({
      name: `dialogs: the screenshot overlay with ${state}`,
      path: "ai/index.html",
      async prepare(page: Page) {
        await page.evaluate((options) => window.aiPage!.open(options), {
          service: standin().url,
          token: DEFAULT_TOKEN,
          items: [{ id: "shotitem000000000001", text: "a note" }],
          capture: { pixelWidth: 840, pixelHeight: 1280, frame: { x: 0, y: 0, width: 420, height: 640 } },
        });
        await page.getByRole("button", { name: "Screenshot" }).click();
        const overlay = page.getByRole("dialog", { name: "Screenshot" });
        await overlay.getByText("Drag to select an area").waitFor();
        if (state === "the hint") return;
        await page.mouse.move(40, 120);
        await page.mouse.down();
        await page.mouse.move(300, 360, { steps: 3 });
        await page.mouse.up();
        await overlay.getByRole("toolbar").getByRole("button", { name: "Save screenshot" }).waitFor();
      },
    })),
    {
      name: "dialogs: a new item by hand",
      path: "history-dialogs/index.html",
      async prepare(page) {
        await page.evaluate((service) => window.historyDialogsPage!.open({ items: ["first copy"], service }), standin().url);
        await page.getByRole("button", { name: "New item" }).click();
        await page.getByRole("dialog").waitFor();
      },
    },
    ...["plain", "code-python", "markdown", "image", "files", "rich-html", "rich-table"].map(previewCase),
    {
      name: "capture: the drop page",
      path: "capture/index.html",
      prepare: async () => undefined,
    },
    {
      name: "remote assets: an image kept by the service",
      path: "remote-assets/index.html",
      async prepare(page) {
        await page.evaluate((options) => window.remoteAssetsPage!.open(options), { items: [REMOTE], service: standin().url, token: DEFAULT_TOKEN });
        await page.getByRole("img", { name: "screenshot" }).first().waitFor();
        await page.waitForFunction(() => [...document.querySelectorAll("img")].every((image) => image.complete));
      },
    },
    {
      name: "collections: the panel's create form, shared with a recipient",
      path: "collections/index.html",
      frame: true,
      async prepare(page) {
        await openCollections(page, standin(), { token: DEFAULT_TOKEN, collections: [{ id: "work", name: "Work", color: "amber", icon: "briefcase" }] });
        const panel = page.getByRole("dialog", { name: "Collections" });
        await panel.getByRole("radio", { name: "Shared with team" }).check();
        await panel.getByRole("textbox", { name: "Invite by email" }).fill("ann@example.test");
        await panel.getByRole("textbox", { name: "Invite by email" }).press("Enter");
        await panel.getByRole("textbox", { name: "Invite by email" }).fill("ann@example.test");
        await panel.getByRole("textbox", { name: "Invite by email" }).press("Enter");
        await panel.getByRole("alert").waitFor();
      },
    },
    {
      name: "history: the sync issues",
      path: "collections/index.html",
      frame: true,
      async prepare(page) {
        await page.evaluate((o) => window.collectionsPage!.open(o), {
          service: standin().url,
          token: DEFAULT_TOKEN,
          boundUserId: DEFAULT_USER.id,
          items: [{ id: "kept", text: "kept here" }],
          rejected: [
            { userId: DEFAULT_USER.id, item: { id: "big", text: "a long edit" }, reason: "too_large", recordedAt: 1, authorizedItem: null },
            { userId: DEFAULT_USER.id, item: { id: "shared", collectionId: "c1" }, reason: "forbidden", recordedAt: 2, authorizedItem: null },
          ],
        });
        await page.getByRole("heading", { name: "Sync issues (2)" }).waitFor();
      },
    },
    {
      name: "collections: a viewer's details",
      path: "collections/index.html",
      frame: true,
      async prepare(page) {
        await openCollections(page, standin(), {
          token: DEFAULT_TOKEN,
          collections: [{ id: "design", name: "Design", visibility: "shared", role: "viewer", canManage: false, ownerEmail: "lead@example.test", members: [] }],
        });
        await page.getByRole("button", { name: /^Settings for / }).click();
        await page.getByRole("region", { name: "Settings for Design" }).waitFor();
      },
    },
    {
      name: "collections: a collection's settings and its delete confirmation",
      path: "collections/index.html",
      frame: true,
      async prepare(page) {
        await openCollections(page, standin(), { collections: [{ id: "notes", name: "Notes", color: "teal", icon: "star" }] });
        await page.getByRole("button", { name: "Settings for Notes" }).click();
        await page.getByRole("button", { name: "Delete collection" }).click();
        await page.getByText("Delete Notes? Its items will move to Inbox.").waitFor();
      },
    },
    {
      name: "collections: the enterprise form with its group picker",
      path: "collections/index.html",
      frame: true,
      async prepare(page) {
        standin().script([
          { method: "GET", path: "/api/enterprise/summary", json: { name: "Acme" } },
          { method: "GET", path: "/api/enterprise", json: A11Y_ENTERPRISE },
        ]);
        await openCollections(page, standin(), { token: DEFAULT_TOKEN });
        const panel = page.getByRole("dialog", { name: "Collections" });
        await panel.getByRole("radio", { name: "Shared with team" }).check();
        await panel.getByRole("checkbox", { name: "Everyone at Acme" }).waitFor();
        await panel.getByRole("option", { name: /Design/ }).click();
      },
    },
    {
      name: "tags: a row's chips and the add-tag dialog",
      path: "collections/index.html",
      frame: true,
      async prepare(page) {
        await page.evaluate((o) => window.collectionsPage!.open(o), { service: standin().url, items: [{ text: "tagged", tags: ["design", "ui"] }, { text: "other", tags: ["notes"] }] });
        await page.getByRole("button", { name: "Add new tag" }).first().click();
        await page.locator("#new-tag-dialog").getByRole("button", { name: "notes" }).waitFor();
      },
    },
    {
      name: "items: the plain list",
      path: "items/index.html",
      prepare: (page) => page.evaluate(() => window.itemsPage!.open(20)),
    },
  ];
}

/** Waits for every transition and finite animation to end, so colours are measured at rest. */
async function atRest(page: Page) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    const running = document.getAnimations().filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity);
    await Promise.all(running.map((animation) => animation.finished.catch(() => undefined)));
  });
}

/** The relative luminance (0 to 1) of the page as drawn behind its content: the body's background, else the root's, else the canvas. */
const pageLuminance = (page: Page) =>
  page.evaluate(() => {
    const channels = (colour: string) => (colour.match(/[\d.]+/g) ?? []).map(Number);
    let colour = [document.body, document.documentElement].map((node) => getComputedStyle(node).backgroundColor).find((c) => (channels(c)[3] ?? 1) > 0);
    if (!colour) {
      const probe = document.body.appendChild(document.createElement("div"));
      probe.style.background = "Canvas";
      colour = getComputedStyle(probe).backgroundColor;
      probe.remove();
    }
    const [r, g, b] = channels(colour).map((value) => {
      const c = value / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
  });

function slug(text: string) {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "");
}

/** A violation as a reader of the test's output wants it: one line per element, with the rule, its impact and axe's account of the failure. */
function describeViolation(violation: AxeViolation): string[] {
  return violation.nodes.map(
    (node) => `${violation.id} (${violation.impact}) at ${JSON.stringify(node.target)}: ${(node.failureSummary ?? violation.help).replace(/\s*\n\s*/g, " ")}`,
  );
}

describe.skipIf(!inject("chromium"))("axe-core in chromium on every harness page", () => {
  let browser: Browser;
  let standin: Standin;
  const cases = casesWith(() => standin);
  const summary: Record<string, Record<string, Record<Impact, number>>> = {};

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    [browser, standin] = await Promise.all([launchChromium(), startStandin()]);
    const upload = await fetch(`${standin.url}/storage/${REMOTE.id}/shot`, { method: "PUT", body: PNG, headers: { "content-type": "image/png" } });
    expect(upload.status).toBe(200);
  });
  afterAll(async () => {
    writeFileSync(join(artefacts, "summary.json"), `${JSON.stringify(summary, null, 2)}\n`);
    await browser?.close();
    await standin?.close();
  });

  describe.each<Theme>(["light", "dark"])("the %s theme", (theme) => {
    let context: BrowserContext;
    // Pages whose harness redraws on request are opened once and reused.
    const reused = new Map<string, Page>();

    beforeAll(async () => {
      context = await browser.newContext({ viewport: { width: 420, height: 640 }, locale: "en-US", colorScheme: theme });
    });
    afterAll(async () => {
      await context?.close();
      reused.clear();
    });

    async function pageFor(test: Case): Promise<{ page: Page; fresh: boolean }> {
      const fresh = test.stored !== undefined || !REDRAWN.has(test.path);
      const known = reused.get(test.path);
      if (!fresh && known) return { page: known, fresh };
      const page = await context.newPage();
      if (test.stored) {
        await page.addInitScript(
          ({ stored, service, token }) => {
            localStorage.clear();
            for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
            window.tessaronServiceUrl = service;
            if (token) window.tessaronSessionToken = token;
            // The app menu's entries come with these flags.
            window.tessaronFakeOptions = { flags: { bugReport: true, featureRequest: true } };
          },
          { stored: test.stored, service: standin.url, token: test.signedIn ? DEFAULT_TOKEN : null },
        );
      }
      standin.seedEnterprise(test.enterprise ?? {});
      // Module scripts have run by the load event, so the page's hooks are there.
      await page.goto(new URL(test.path, harness).href);
      if (!fresh) reused.set(test.path, page);
      return { page, fresh };
    }

    it.each(cases.map((test) => [test.name, test] as const))("%s", async (_name, test) => {
      const { page, fresh } = await pageFor(test);
      try {
        await test.prepare(page);
        if (!test.frame) await showTheme(page, theme);
        await atRest(page);
        // The theme took: the root carries it (put there by the frame's own
        // theme rule on the pages that mount the frame) and the page is drawn in it.
        expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe(theme);
        const luminance = await pageLuminance(page);
        if (theme === "dark") expect(luminance, "the page is drawn dark").toBeLessThan(0.1);
        else expect(luminance, "the page is drawn light").toBeGreaterThan(0.6);

        if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: AXE });
        const disabled = test.frame ? [] : PART_PAGE_RULES;
        const violations: AxeViolation[] = await page.evaluate(
          async ({ rules, leftOut, fixedNames }) => {
            type Found = { id: string; nodes: Array<{ target: string[] }> };
            const axe = (window as unknown as { axe: { run: (context: object, options: object) => Promise<{ violations: Found[] }> } }).axe;
            // Pointer targets of at least 24 by 24 px (or spaced as far) are
            // checked too, a rule axe leaves off unless asked.
            const options = {
              resultTypes: ["violations"],
              rules: { ...Object.fromEntries(rules.map((rule) => [rule, { enabled: false }])), "target-size": { enabled: true } },
            };
            const found = (await axe.run({ exclude: leftOut.map((selector) => [selector]) }, options)).violations;
            const fixed = (node: { target: string[] }) =>
              fixedNames.selectors.some((selector) => document.querySelector(node.target[0]!)?.matches(selector));
            return found
              .map((violation) => (violation.id === fixedNames.rule ? { ...violation, nodes: violation.nodes.filter((node) => !fixed(node)) } : violation))
              .filter((violation) => violation.nodes.length > 0) as never;
          },
          { rules: disabled, leftOut: LEFT_OUT, fixedNames: FIXED_NAMES },
        );

        const counts = Object.fromEntries(IMPACTS.map((impact) => [impact, 0])) as Record<Impact, number>;
        for (const violation of violations) if (violation.impact) counts[violation.impact] += violation.nodes.length;
        (summary[test.name] ??= {})[theme] = counts;
        writeFileSync(
          join(artefacts, `${theme}-${slug(test.name)}.json`),
          `${JSON.stringify({ page: test.path, state: test.name, theme, disabledRules: disabled, violations }, null, 2)}\n`,
        );
        console.log(`axe ${theme.padEnd(5)} ${test.name}: elements in violation by impact: ${IMPACTS.map((impact) => `${impact} ${counts[impact]}`).join(", ")}`);

        const blocking = violations.filter((violation) => violation.impact === "serious" || violation.impact === "critical");
        expect(blocking.flatMap(describeViolation), `serious and critical violations, ${theme} theme, ${test.name}`).toEqual([]);
      } finally {
        if (fresh) await page.close();
      }
    });
  });
});
