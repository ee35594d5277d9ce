// A gallery of the landed pages and dialogs, drawn by the real program under
// Xvfb and openbox, each in the light and the dark theme: the sign-in page,
// both set-up steps, the empty history of a fresh profile, the history with
// a real copy of each kind (text, code, link, HTML, picture, files), the
// filter popover, a row's action menu, the delete and manual-item dialogs, a
// toast from a failed paste, a panel full of one-line texts, and the settings
// page from the app menu (its top, its foot, the MCP dialog, and the app menu
// icon picker after an SVG uploaded through it, converted by the web view,
// became the menu button's icon), and, signed in to the stand-in service, its
// Enterprise tab as an owner (the administration area, and company sign-in
// with the enforcement confirmation). Each picture
// is the screen cropped to the panel's window, kept as <state>-<theme>.png.
// With the panel full, the rows' density is measured and held to its goal:
// at least ten one-line rows wholly in view, none taller than 40 px.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HISTORY_SHOWN, missingTools, ProgramHarness, waitFor } from "./harness.mjs";
import { encodePng } from "./png.mjs";
import { DEFAULT_TOKEN, startStandin, type Standin } from "../../tools/service-standin/index.js";
import { artefactFolder } from "../test/artefacts";
import { enterpriseAs } from "../test/enterprise";

const harness = new ProgramHarness();
const missing =
  missingTools(undefined, ["xwininfo", "import", "convert", "identify", "gnome-keyring-daemon"]) ??
  (harness.peer ? null : "the X11 peer is not built (TESSARON_X11_PEER)");
if (missing) console.log(`SKIPPED: ${missing}`);
const artefacts = artefactFolder("gallery");
// Only a test build reads the settings that point it at the stand-in service.
const releaseBuild = process.env.TESSARON_PROGRAM_TEST_HOOKS === "0";

const THEMES = [
  { name: "light", value: 0 },
  { name: "dark", value: 1 },
] as const;
type ThemeName = (typeof THEMES)[number]["name"];

const SHORTCUT = ["Control_L", "Shift_L", "k"];
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const until = (condition: () => unknown | Promise<unknown>, what: string, limit = 20_000) => waitFor(condition, what, limit);
const js = (value: unknown) => JSON.stringify(value);

/** A page expression: some element matching `selector` whose text contains `text`. */
const shown = (selector: string, text = "") =>
  `Array.from(document.querySelectorAll(${js(selector)})).some(function (e) { return e.textContent.indexOf(${js(text)}) >= 0 && e.getClientRects().length > 0; })`;

/** A 240 x 150 picture: a sky from blue to orange over a green hill, with a yellow sun. */
function picture(): Buffer {
  const width = 240, height = 150;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const t = y / height;
      let colour = [Math.round(60 + 190 * t), Math.round(120 + 60 * t), Math.round(220 - 150 * t)];
      if ((x - 170) ** 2 + (y - 45) ** 2 < 20 ** 2) colour = [250, 215, 60];
      if (y > 110 - 25 * Math.sin((x / width) * Math.PI)) colour = [60, 150, 80];
      rgb.set(colour, (y * width + x) * 3);
    }
  return encodePng(width, height, rgb);
}

/** An icon file of the picker's fixtures, as the text a page script can rebuild it from. */
const iconFixture = (name: string) => readFileSync(join(__dirname, "../test/fixtures/icons", name), "utf8");

/** One copy of each kind, offered by another X11 client as a program of that kind would. */
const KINDS = {
  text: { UTF8_STRING: "Pick up the dry cleaning before six on Friday, and call the plumber about the kitchen tap." },
  code: {
    UTF8_STRING: '```ts\nexport function greet(name: string): string {\n  return `Hello, ${name}!`;\n}\n```',
  },
  link: { UTF8_STRING: "https://example.org/guides/keeping-a-clipboard-history?ref=gallery" },
  html: {
    "text/html": "<h3>Release notes</h3><p>The panel now <b>remembers</b> every copy, with <a href=\"https://example.org\">links</a> and <i>styles</i>.</p>",
    UTF8_STRING: "Release notes\nThe panel now remembers every copy, with links and styles.",
    "text/plain": "Release notes\nThe panel now remembers every copy, with links and styles.",
  },
} as const;

/** One-line texts that fill the panel. */
const ONE_LINERS = [
  "Buy oat milk",
  "Standup moved to 10:15",
  "Invoice 2024-117 paid",
  "Room B, second floor",
  "ticket: rename the export flag",
  "Call Sam back after lunch",
  "The wifi password is on the fridge",
  "Flight LH 1234 lands at 18:40",
  "Remember the umbrella",
  "Order new toner for the printer",
  "Ask about the parking permit",
  "Dinner at eight, table for four",
];

interface StoredItem {
  id: string;
  text: string | null;
  image: string | null;
  contentType: string | null;
  subType: string | null;
  files: { name: string }[] | null;
}

describe.skipIf(missing !== null)("a gallery of the landed pages and dialogs, light and dark, in the real program", () => {
  let standin: Standin;

  beforeAll(async () => {
    rmSync(artefacts, { recursive: true, force: true });
    mkdirSync(artefacts, { recursive: true });
    standin = await startStandin();
    // A test build talks to the stand-in; nothing is asked of it before the enterprise's pictures.
    await harness.startDesktop({ keyring: true, env: { TESSARON_TEST_SETTINGS: JSON.stringify({ webApp: standin.url }) } });
    await harness.startProgram();
    await harness.waitInPage("window.tessaronSettings !== undefined", "the interface");
  });
  afterAll(async () => {
    await harness.stop();
    await standin?.close();
  });

  /** The W3C id of the first element matching `css`. */
  async function element(css: string): Promise<string> {
    const found = (await harness.command("POST", "/element", { using: "css selector", value: css })) as Record<string, string>;
    if (!found?.[ELEMENT]) throw new Error(`no element ${css}: ${js(found)}`);
    return found[ELEMENT]!;
  }

  /**
   * A click on the element through the driver: the pointer events a person's
   * click makes, with the element scrolled to the middle of its list and
   * once it has stopped moving (a bar that comes in pushes the rows down).
   */
  async function click(css: string): Promise<void> {
    await harness.atRest(css);
    const answer = (await harness.command("POST", `/element/${await element(css)}/click`, {})) as { error?: string; message?: string } | null;
    if (answer?.error) {
      const over = await harness.execute(
        `var e = document.querySelector(${js(css)}); var r = e.getBoundingClientRect(); var top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
         return JSON.stringify(r) + ' under ' + (top ? top.outerHTML.slice(0, 200) : 'nothing');`,
      );
      throw new Error(`the click on ${css} failed: ${answer.error} ${answer.message ?? ""} (${over})`);
    }
    pointerAside();
  }

  /**
   * The real pointer onto the middle of the panel's title bar, where nothing
   * reacts to it: the page keeps a hover where the driver clicked or where
   * the pointer was, and the pictures should show none.
   */
  function pointerAside(): void {
    const panel = harness.windowGeometry(harness.panelWindow() ?? "")!;
    harness.pointer(panel.x + 180, panel.y + 10);
  }

  /** Clicks the button whose text is `name`. */
  const clickButton = async (name: string) => {
    const marked = await harness.execute(
      `var b = Array.from(document.querySelectorAll('button')).find(function (b) { return b.textContent.trim() === ${js(name)} && b.getClientRects().length > 0; });
       if (!b) return false; document.querySelectorAll('[data-gallery-target]').forEach(function (e) { e.removeAttribute('data-gallery-target'); });
       b.setAttribute('data-gallery-target', ''); return true;`,
    );
    if (!marked) throw new Error(`no button ${name}`);
    await click("[data-gallery-target]");
  };

  /** Puts the theme setting to `theme` and waits until the root element carries it alone. */
  async function useTheme(theme: (typeof THEMES)[number]): Promise<void> {
    await harness.execute(`tessaronSettings.set('theme', ${theme.value}); return null;`);
    const other = theme.name === "dark" ? "light" : "dark";
    await harness.waitInPage(
      `document.documentElement.classList.contains('${theme.name}') && !document.documentElement.classList.contains('${other}')`,
      `the ${theme.name} theme`,
    );
  }

  /** Two frames drawn after the last change, and a little more for the screen to show them. */
  async function settle(): Promise<void> {
    await harness.evaluate("new Promise(function (done) { requestAnimationFrame(function () { requestAnimationFrame(function () { done(null); }); }); })");
    await sleep(400);
  }

  /** The screen cropped to the panel's window, written as <state>-<theme>.png; answers its path. */
  function shoot(state: string, theme: ThemeName): string {
    const file = join(artefacts, `${state}-${theme}.png`);
    const place = harness.screenshotPanel(file);
    const size = execFileSync("identify", ["-format", "%wx%h", file], { encoding: "utf8", timeout: 20_000 });
    expect(size).toBe(`${place.width}x${place.height}`);
    return file;
  }

  /**
   * Pictures of one state in both themes. `reached` is the page expression
   * that says the state is drawn; `reach`, when given, brings the state about
   * again in each theme (for what does not stay, such as a toast).
   */
  async function gallery(state: string, reached: string, reach?: () => Promise<void>): Promise<void> {
    for (const theme of THEMES) {
      await useTheme(theme);
      await reach?.();
      await harness.waitInPage(reached, state);
      await settle();
      expect(await harness.execute(`return ${reached};`), `${state} is still drawn in the ${theme.name} theme`).toBe(true);
      expect(existsSync(shoot(state, theme.name))).toBe(true);
    }
  }

  const stored = () => harness.storedItems<StoredItem>();
  /** The first stored item that `match` takes, waited for; the stored items are told when none comes. */
  async function storedWhere(match: (item: StoredItem) => boolean, what: string): Promise<StoredItem> {
    let last: StoredItem[] = [];
    try {
      return (await waitFor(async () => (last = await stored()).find(match), what, 20_000)) as StoredItem;
    } catch (error) {
      const seen = last.map(({ id, text, image, contentType, files }) => ({ id, text, image, contentType, files }));
      throw new Error(`${(error as Error).message}; the stored items: ${js(seen)}`);
    }
  }

  it("the sign-in page of a fresh profile", async () => {
    await harness.waitInPage(`location.pathname === '/sign-in' && ${shown("h1", "Welcome to Tessaron")}`, "the sign-in page");
    await gallery("sign-in", `${shown("h1", "Welcome to Tessaron")} && document.getElementById('sign-in-email') !== null`);
  });

  it("set-up: the shortcut recorded through XTest, then the step that asks to press it", async () => {
    await clickButton("Continue without an account");
    await harness.waitInPage(`location.pathname === '/setup' && ${shown("h1", "Set it up!")}`, "the set-up page");
    await harness.waitInPage("document.activeElement === document.querySelector('.shortcut-recorder')", "the recorder's focus");
    harness.press(...SHORTCUT);
    await until(async () => (await harness.execute("return document.querySelector('.shortcut-recorder').value;")) === "Ctrl + Shift + K", "the recording");
    await gallery("setup-choose", `${shown("h1", "Set it up!")} && document.querySelector('.shortcut-recorder').value === 'Ctrl + Shift + K'`);

    await clickButton("Continue");
    await harness.waitInPage(shown("h1", "Test your Shortcut!"), "the test step");
    await gallery("setup-press", `${shown("h1", "Test your Shortcut!")} && ${shown(".setup-shortcut", "Ctrl + Shift + K")}`);

    // The registered shortcut, pressed through the X server, marks the step
    // (and summons the panel to the pointer).
    harness.press(...SHORTCUT);
    await harness.waitInPage(shown("h1", "Your shortcut works!"), "the press to mark the test step");
    pointerAside();
    await gallery("setup-works", shown("h1", "Your shortcut works!"));
    await clickButton("Start using Tessaron");
    await harness.waitInPage(`location.pathname === '/' && ${HISTORY_SHOWN}`, "the history");
  });

  it("the empty history of a fresh profile past sign-in and set-up", async () => {
    await gallery("history-empty", `${shown("h2, h3, p", "No items yet")} && document.querySelector('article.item-row') === null`);
  });

  /** The stored copy of each kind, by kind. */
  const kinds: Record<string, StoredItem> = {};

  it("the history with a real copy of each kind", async () => {
    await harness.untilCopiesAreStored();
    for (const [kind, targets] of Object.entries(KINDS)) {
      await harness.offer(targets);
      kinds[kind] = await storedWhere((candidate) => candidate.text === targets.UTF8_STRING, `the ${kind} copy`);
    }
    await harness.offer({ "image/png": picture() });
    kinds.image = await storedWhere((item) => item.text === null && item.contentType === "image", "the picture copy");

    const folder = join(harness.home, "gallery-files");
    mkdirSync(folder, { recursive: true });
    const files = { "quarterly-report.pdf": "%PDF-1.4\n% a stand-in report\n", "meeting-notes.txt": "Agenda: budget, hiring, the move.\n", "team-photo.png": picture() };
    for (const [name, content] of Object.entries(files)) writeFileSync(join(folder, name), content);
    const uris = Object.keys(files).map((name) => `file://${join(folder, name)}`);
    await harness.offer({ "text/uri-list": uris.join("\r\n") + "\r\n" });
    kinds.files = await storedWhere((item) => (item.files?.length ?? 0) === 3, "the files copy");
    const types = Object.fromEntries(Object.entries(kinds).map(([kind, item]) => [kind, item.contentType]));
    const subTypes = Object.fromEntries(Object.entries(kinds).map(([kind, item]) => [kind, item.subType]));
    console.log(`gallery: the stored kinds ${js(types)}, their sub-types ${js(subTypes)}`);
    expect(types).toMatchObject({ code: "code", link: "link", image: "image", files: "files" });

    // The newest first: files, picture, HTML, link, code, text, then the warm-up copies.
    await until(async () => ((await harness.execute("return document.querySelectorAll('article.item-row').length;")) as number) >= 7, "the rows");
    await harness.waitInPage(
      `(function () { var img = document.querySelector('article.item-row[data-item-id="${kinds.image!.id}"] img'); return img !== null && img.complete && img.naturalWidth === 240; })()`,
      "the picture's preview",
    );
    await harness.execute("document.querySelector('.history-list').scrollTop = 0; return null;");
    await gallery("history-kinds", `${HISTORY_SHOWN} && document.querySelectorAll('article.item-row').length >= 7`);
    // The older half of them, scrolled into view.
    const scrolled = "(function () { var l = document.querySelector('.history-list'); return l.scrollTop > 0 && l.scrollTop + l.clientHeight >= l.scrollHeight - 2; })()";
    await harness.execute("var l = document.querySelector('.history-list'); l.scrollTop = l.scrollHeight; return null;");
    await gallery("history-kinds-older", scrolled);
    await harness.execute("document.querySelector('.history-list').scrollTop = 0; return null;");
    await harness.waitInPage("document.querySelector('.history-list').scrollTop === 0", "the list back at its top");
  });

  it("the filter popover's menu", async () => {
    await click("button.filter-button");
    const popover = `document.querySelector('.filter-popover[data-view="menu"]') !== null && ${shown(".filter-popover h2", "Filter by")}`;
    await harness.waitInPage(popover, "the filter popover");
    await gallery("filter-popover", popover);
    harness.press("Escape");
    await harness.waitInPage("document.querySelector('.filter-popover') === null", "the popover to close");
  });

  it("a row's action menu, opened by its menu button", async () => {
    await click(`article.item-row[data-item-id="${kinds.html!.id}"] button[aria-label="Open item menu"]`);
    const menu = `${shown(".row-menu [role=menuitem]", "Edit")} && ${shown(".row-menu [role=menuitem]", "Delete")}`;
    await harness.waitInPage(menu, "the row's menu");
    await gallery("action-menu", menu);
    harness.press("Escape");
    await harness.waitInPage("document.querySelector('.row-menu') === null", "the menu to close");
  });

  it("the delete dialog for two rows picked in multi-select", async () => {
    // The first tick on a row's box; in multi-select a press anywhere on a row ticks it.
    await click(`article.item-row[data-row-index="1"] .row-check`);
    await harness.waitInPage("document.querySelector('.history-toolbar') !== null", "the selection bar");
    const toggle = (index: number) => click(`article.item-row[data-row-index="${index}"] .row-overlay`);
    await toggle(2);
    await harness.waitInPage(shown(".history-toolbar-count", "2"), "two rows picked");
    await click(".history-toolbar-delete");
    const dialog = `${shown("dialog[open] h2", "Delete Items")} && ${shown("dialog[open]", "delete 2 items")}`;
    await harness.waitInPage(dialog, "the delete dialog");
    await gallery("delete-dialog", dialog);
    await clickButton("Cancel");
    await harness.waitInPage("document.querySelector('dialog[open]') === null", "the dialog to close");
    await toggle(1);
    await toggle(2);
    await harness.waitInPage("document.querySelector('.history-toolbar') === null", "the selection to clear");
  });

  it("the manual item dialog from the title bar", async () => {
    await click('button[aria-label="Create new Item"]');
    await harness.waitInPage(shown("dialog[open] h2", "Create an item"), "the manual item dialog");
    await harness.command("POST", `/element/${await element("dialog[open] textarea")}/value`, { text: "A note written by hand" });
    const dialog = `${shown("dialog[open] h2", "Create an item")} && document.querySelector('dialog[open] textarea').value === 'A note written by hand'`;
    await gallery("manual-item-dialog", dialog);
    await clickButton("Cancel");
    await harness.waitInPage("document.querySelector('dialog[open]') === null", "the dialog to close");
  });

  it("the toast of a paste that fails: the picture's kept file is gone", async () => {
    // The picture's files removed from the item's folder, as a cleaner of the disk might.
    const { id } = kinds.image!;
    const item = (await harness.evaluate(`tessaronInterface.items.client.getItem(${js(id)})`)).ok as { richContent: { assets: { id: string }[] } };
    expect(item.richContent.assets.length).toBeGreaterThan(0);
    for (const asset of item.richContent.assets) rmSync(join(harness.dataDir, "clipboard", "copies", id, asset.id));
    const toast = shown("[data-sonner-toast]", "Couldn't copy this item");
    await gallery("toast", toast, async () => {
      await until(async () => (await harness.execute("return document.querySelectorAll('[data-sonner-toast]').length;")) === 0, "no toast", 20_000);
      await click(`article.item-row[data-item-id="${id}"] .row-content`);
    });
    // The failed paste leaves the panel where it was.
    expect(harness.panelViewable()).toBe(true);
  });

  it("a panel full of one-line texts, its rows no taller than 40 px and at least ten of them wholly in view", async () => {
    for (const text of ONE_LINERS) {
      await harness.offer({ UTF8_STRING: text });
      await storedWhere((item) => item.text === text, `the copy ${js(text)}`);
    }
    await harness.execute("document.querySelector('.history-list').scrollTop = 0; return null;");
    const newest = ONE_LINERS.at(-1)!;
    await harness.waitInPage(
      `(function () { var r = document.querySelector('article.item-row'); return r !== null && r.getAttribute('aria-label').indexOf(${js(newest)}) === 0; })()`,
      "the newest one-liner on top",
    );
    await gallery("history-full", `${shown("article.item-row", newest)} && document.querySelector('input[aria-label="Search items"]').getClientRects().length > 0`);

    const measured = (await harness.execute(
      `var list = document.querySelector('.history-list').getBoundingClientRect();
       var search = document.querySelector('input[aria-label="Search items"]').getBoundingClientRect();
       var bottom = Math.min(list.bottom, window.innerHeight);
       var texts = ${js(ONE_LINERS)};
       var rows = Array.from(document.querySelectorAll('article.item-row')).map(function (row) {
         var box = row.getBoundingClientRect();
         var label = row.getAttribute('aria-label') || '';
         return {
           oneLiner: texts.some(function (t) { return label.indexOf(t + '.') === 0; }),
           height: box.height, inView: box.top >= list.top - 0.5 && box.bottom <= bottom + 0.5,
         };
       });
       return { window: [window.innerWidth, window.innerHeight], search: search.height, list: [list.top, bottom], rows: rows };`,
    )) as { window: number[]; search: number; list: number[]; rows: { oneLiner: boolean; height: number; inView: boolean }[] };
    const oneLiners = measured.rows.filter((row) => row.oneLiner);
    const inView = oneLiners.filter((row) => row.inView);
    console.log(
      `gallery: the panel ${measured.window.join("x")}, search field ${measured.search} px, list ${measured.list.map(Math.round).join("-")} px; ` +
        `one-line rows ${oneLiners.map((row) => row.height).join(", ")} px high, ${inView.length} wholly in view`,
    );
    expect(measured.window).toEqual([360, 520]);
    expect(measured.search).toBeGreaterThan(0);
    expect(oneLiners.length).toBeGreaterThanOrEqual(10);
    expect.soft(inView.length, "one-line rows wholly in view").toBeGreaterThanOrEqual(10);
    expect.soft(Math.max(...oneLiners.map((row) => row.height)), "the tallest one-line row").toBeLessThanOrEqual(40);
  });
  it("the settings page from the app menu: its top, its foot, and the MCP dialog", async () => {
    await click('button[aria-label="App menu"]');
    await clickButton("App settings");
    const page = `location.pathname === '/settings' && ${shown("h1", "App Settings")}`;
    await harness.waitInPage(page, "the settings page");
    // The native clipboard status has been read: its switches are usable.
    const ready = `${page} && Array.from(document.querySelectorAll('.settings-page input[type=checkbox]')).some(function (c) { return !c.disabled; })`;
    const scrollTo = (where: "top" | "end") => async () => {
      await harness.execute(
        `var s = document.querySelector('.settings-scroll'); s.scrollTop = ${where === "top" ? "0" : "s.scrollHeight"}; return null;`,
      );
      pointerAside();
    };
    await gallery("settings", ready, scrollTo("top"));
    await gallery("settings-end", `${ready} && ${shown("button", "Reset App")}`, scrollTo("end"));
    await clickButton("Configure");
    const mcp = `${shown("dialog[open] h2", "Tessaron MCP")} && !document.querySelector('dialog[open] input[type=checkbox]').disabled`;
    await gallery("settings-mcp", mcp);
    await click('dialog[open] button[aria-label="Close dialog"]');
    await harness.waitInPage("document.querySelector('dialog[open]') === null", "the dialog to close");

    // The chooser is handed a file as a person's choice would hand it; the web view converts it.
    const picker = '[role="group"][aria-label="App menu icon"]';
    await harness.execute(
      `var input = document.querySelector('${picker} input[type=file]'); var files = new DataTransfer();
       files.items.add(new File([${js(iconFixture("star.svg"))}], 'star.svg', { type: 'image/svg+xml' }));
       input.files = files.files; input.dispatchEvent(new Event('change', { bubbles: true })); return null;`,
    );
    const custom = `document.querySelector('${picker} button[aria-label="Upload"]').getAttribute('aria-pressed') === 'true' &&
      /^data:image\\/png;base64,/.test(JSON.parse(localStorage.getItem('app_menu_icon') || '{}').dataUrl || '') &&
      document.querySelector('button[aria-label="App menu"] img') !== null`;
    await gallery("settings-icon", custom, async () => {
      await harness.atRest(picker);
      pointerAside();
    });
  });

  it.skipIf(releaseBuild)("the settings page's Enterprise tab as an owner: its administration area, and company sign-in confirming the requirement", async () => {
    standin.seedEnterprise(enterpriseAs("owner"));
    await harness.evaluate(
      `(function () { tessaronInterface.tokenStore.set(${js(DEFAULT_TOKEN)}); return tessaronInterface.account.refresh().then(function () { return null; }); })()`,
    );
    await harness.waitInPage(shown('[role="tab"]', "Enterprise"), "the Enterprise tab");
    await clickButton("Enterprise");
    const tab = `${shown("[role=tabpanel] .enterprise-badge", "Role: Owner")} && ${shown("[role=tabpanel] h2", "Company sign-in")}`;
    const scrollTo = (heading: string) => async () => {
      await harness.execute(
        `Array.from(document.querySelectorAll('[role=tabpanel] h2')).find(function (h) { return h.textContent === ${js(heading)}; }).scrollIntoView({ block: 'start' }); return null;`,
      );
      pointerAside();
    };
    await gallery("settings-enterprise", tab, scrollTo("Enterprise"));
    await clickButton("Require company sign-in");
    const confirming = `${tab} && ${shown("[role=tabpanel] [role=alert]", "This takes effect immediately")}`;
    await gallery("settings-enterprise-sign-in", confirming, scrollTo("Company sign-in"));
  });
});
