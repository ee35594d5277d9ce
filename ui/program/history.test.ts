// The history page in the real program under Xvfb: on a profile that chose
// to go on without an account and skipped set-up, the entry document opens
// on it, and text copied by another X11 client shows as its rows, newest
// first, with the set size once the only page is in. A screenshot of the
// panel is kept as an artefact.
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ENTRY_URL, missingTools, ProgramHarness } from "./harness.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);
const artefacts = resolve(
  process.env.TESSARON_UI_ARTEFACTS ?? fileURLToPath(new URL("../../build-test/ui/artefacts", import.meta.url)),
  "history-program",
);

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(missing !== null)("the history page in the real program", () => {
  const harness = new ProgramHarness();
  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    await harness.startDesktop();
    await harness.startProgram();
    await harness.waitInPage("window.tessaronInterface !== undefined && document.querySelector('[data-host]') !== null", "the interface");
    await harness.execute(
      "localStorage.setItem('tessaron.entry', JSON.stringify('local')); localStorage.setItem('tessaron.shortcutSetupSkipped', 'true'); return true;",
    );
    await harness.command("POST", "/url", { url: ENTRY_URL });
    // The entry document's own path is read as the history page's.
    await harness.waitInPage("document.querySelector('.history-page') !== null", "the history page");
  });
  afterAll(() => harness.stop());

  const rowNames = async () =>
    (await harness.execute(
      "return Array.from(document.querySelectorAll('[role=feed] article')).map(function (a) { return a.getAttribute('aria-label'); });",
    )) as string[];
  const copy = (text: string) => {
    const copied = spawnSync("xclip", ["-selection", "clipboard"], { env: harness.env, input: text, timeout: 10_000 });
    if (copied.status !== 0) throw new Error(`xclip failed: ${copied.stderr?.toString()}`);
  };
  async function shown(text: string, ms: number): Promise<boolean> {
    const deadline = Date.now() + ms;
    while (Date.now() < deadline) {
      if ((await rowNames()).some((name) => name.startsWith(`${text}. `))) return true;
      await sleep(100);
    }
    return false;
  }

  it("opens on the history, where copies show as rows, newest first", async () => {
    expect(await harness.execute("return document.querySelector('h1').textContent;")).toBe("Clipboard history");
    // The monitor takes what is on the clipboard when integration comes on as seen: copy until one comes through.
    for (let attempt = 0; ; attempt += 1) {
      copy(`warming up ${attempt}`);
      if (await shown(`warming up ${attempt}`, 2_000)) break;
      if (attempt === 14) throw new Error(`no copy ever showed as a row: ${JSON.stringify(await rowNames())}`);
    }
    const texts = ["The first copied line", "const answer = 42;", "https://example.com/a/page"];
    for (const text of texts) {
      copy(text);
      expect(await shown(text, 20_000)).toBe(true);
    }
    const names = await rowNames();
    expect(names.slice(0, 3).map((name) => name.replace(/\. Press Enter or Space to paste$/, ""))).toEqual([...texts].reverse());
    const sizes = (await harness.execute(
      "return Array.from(document.querySelectorAll('[role=feed] article')).map(function (a) { return a.getAttribute('aria-setsize'); });",
    )) as string[];
    expect(new Set(sizes)).toEqual(new Set([String(names.length)]));
    await sleep(500);
    const png = (await harness.command("GET", "/screenshot")) as string;
    writeFileSync(join(artefacts, "panel.png"), Buffer.from(png, "base64"));
  });
});
