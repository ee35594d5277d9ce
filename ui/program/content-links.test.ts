// A link in rendered content in the real program's web view under Xvfb: the
// desktop's handler of https addresses is a stand-in browser (a desktop entry
// in the test home, named in its mimeapps.list, whose command writes the
// address it is given to a file). A click on the https link of a markdown
// item reaches that handler with the address, and the panel stays on its
// document, not reloaded; a click on a script link drawn as text leaves the
// document too and opens nothing.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ENTRY_URL, HISTORY_SHOWN, missingTools, ProgramHarness, waitFor } from "./harness.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const ADDRESS = "https://example.com/notes?from=tessaron";
const MARKDOWN = `See [the notes](${ADDRESS}) or [run this](javascript:void(0)).`;

describe.skipIf(missing !== null)("a link in rendered content in the real program", () => {
  const harness = new ProgramHarness();
  let opened = "";

  beforeAll(async () => {
    await harness.startDesktop();
    // The stand-in browser, installed as the desktop's handler of https addresses.
    opened = join(harness.home, "opened.txt");
    const script = join(harness.home, "fake-browser.sh");
    writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(script, 0o755);
    mkdirSync(join(harness.home, "data", "applications"), { recursive: true });
    writeFileSync(
      join(harness.home, "data", "applications", "fake-browser.desktop"),
      `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n`,
    );
    mkdirSync(join(harness.home, "config"), { recursive: true });
    writeFileSync(
      join(harness.home, "config", "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n",
    );
    await harness.startProgram();
    await harness.waitInPage("window.tessaronInterface !== undefined", "the interface");
    await harness.execute(
      "localStorage.setItem('tessaron.entry', JSON.stringify('local')); localStorage.setItem('shortcut', JSON.stringify('CONTROL+SHIFT+K')); return null;",
    );
    await harness.command("POST", "/url", { url: ENTRY_URL });
    await harness.waitInPage(HISTORY_SHOWN, "the history");
  });
  afterAll(() => harness.stop());

  /** Clicks the element the selector finds through the driver, as a pointer does. */
  async function click(css: string): Promise<void> {
    await harness.atRest(css);
    const found = (await harness.command("POST", "/element", { using: "css selector", value: css })) as Record<string, string>;
    if (!found?.[ELEMENT]) throw new Error(`no element ${css}`);
    const answer = (await harness.command("POST", `/element/${found[ELEMENT]}/click`, {})) as { error?: string } | null;
    if (answer?.error) throw new Error(`the click on ${css} failed: ${answer.error}`);
  }

  const stayed = () => harness.execute("return { href: location.href, kept: window.keptMark === true };");

  it("hands an https link of a markdown item to the desktop's opener; the panel stays", async () => {
    const stored = await harness.evaluate(
      `tessaronInterface.items.client.createItem({ id: "linkmarkdown000000001", source: "clipboard", text: ${JSON.stringify(MARKDOWN)}, contentType: "text", subType: "markdown" }).then(function () { return true; })`,
    );
    expect(stored).toEqual({ ok: true });
    const link = '[data-item-id="linkmarkdown000000001"] .preview-markdown a';
    await harness.waitInPage(`document.querySelector(${JSON.stringify(link)}) !== null`, "the markdown item's link");
    await harness.execute("window.keptMark = true; return null;");
    const before = await stayed();

    await click(link);
    await waitFor(() => existsSync(opened) && readFileSync(opened, "utf8").includes(ADDRESS), "the address at the desktop's opener", 15_000);
    expect(readFileSync(opened, "utf8")).toBe(`${ADDRESS}\n`);
    expect(await stayed()).toEqual(before);
    expect(await harness.execute(`return document.querySelector(${JSON.stringify(link)}).getAttribute("href");`)).toBe(ADDRESS);

    // The script link is its text: a click on it opens nothing and moves nothing.
    await click('[data-item-id="linkmarkdown000000001"] .preview-markdown .content-link-text');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect(await stayed()).toEqual(before);
    expect(readFileSync(opened, "utf8")).toBe(`${ADDRESS}\n`);
  });
});
