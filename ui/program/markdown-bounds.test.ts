// Markdown in the real program's web view under Xvfb: a markdown item longer
// than the main thread's share is drawn by the markdown worker, loaded from
// the embedded table under the interface's security policy; hostile markdown
// items (unclosed emphasis, quotes nested 20 KB deep, unclosed brackets) have
// their rows' start drawn (as plain text, or as the little markdown it makes)
// while the page goes on answering the driver, when stored, and after a
// restart as the list scrolls past them. The slowest answer is printed.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HISTORY_SHOWN, missingTools, ProgramHarness, waitFor } from "./harness.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);

/** The hostile texts, as expressions of the page (the driver would carry them slowly). */
const HOSTILE: Record<string, string> = {
  emphasis: "'*a'.repeat(50000)",
  "nested-quotes": "'>'.repeat(20 * 1024)",
  brackets: "'['.repeat(50000)",
};

const MARKDOWN =
  "# Release notes\n\nSome **bold**, ~~struck~~ and `code`, with $e^{i\\pi} + 1 = 0$ inline.\n\n" +
  "| Format | Kept |\n|:--|--:|\n| HTML | yes |\n| RTF | no |\n\n- [x] Tables\n- [ ] Footnotes\n\n$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$\n\n" +
  "A paragraph long enough that this text is not one the main thread parses itself: it goes to the worker.\n";

describe.skipIf(missing !== null)("markdown within bounds in the real program", () => {
  const harness = new ProgramHarness();
  beforeAll(async () => {
    await harness.startOnHistory();
  });
  afterAll(() => harness.stop());

  // Item ids are 21 characters long.
  const create = (name: string, text: string) =>
    harness.evaluate(
      `tessaronInterface.items.client.createItem({ id: ${JSON.stringify(name.replace(/\W/g, "").padEnd(21, "0").slice(0, 21))}, source: "clipboard", text: ${text}, contentType: "text", subType: "markdown" }).then(function () { return true; })`,
    );

  /** Whether the text's row shows its start, left plain or drawn as markdown, and marked as going on. */
  const shown = async (text: string) =>
    (await harness.execute(
      `var label = (${text}).slice(0, 60) + '…'; return Array.from(document.querySelectorAll('[role="feed"] article')).some(function (row) { return (row.getAttribute('aria-label') || '').indexOf(label) === 0 && row.querySelector('.preview-clamp[data-continues] [data-unrendered]:not([aria-busy]), .preview-clamp[data-continues] .preview-markdown:not([aria-busy])') !== null; });`,
    )) === true;

  it("draws a markdown item longer than the main thread's share, which only the worker parses", async () => {
    expect(await create("markdown-notes", JSON.stringify(MARKDOWN))).toEqual({ ok: true });
    await waitFor(
      async () => (await harness.execute("return document.querySelector('[role=\"feed\"] .preview-markdown table td') !== null && document.querySelector('[role=\"feed\"] .preview-markdown .katex-display') !== null;")) === true,
      "the markdown item drawn as markdown",
      20_000,
    );
    const drawn = (await harness.execute(
      "var view = document.querySelector('[role=\"feed\"] .preview-markdown'); return [view.querySelector('h1').textContent, view.querySelectorAll('.katex').length, view.querySelectorAll('input[type=checkbox]').length];",
    )) as [string, number, number];
    expect(drawn).toEqual(["Release notes", 2, 2]);
  });

  it.each(Object.keys(HOSTILE))("draws the %s item while the page answers", async (name) => {
    expect(await create(`hostile-${name}`, HOSTILE[name]!)).toEqual({ ok: true });
    const slowest = await harness.answeringUntil(() => shown(HOSTILE[name]!), `the ${name} item drawn`);
    console.log(`${name} stored: the slowest answer of the web view took ${slowest} ms`);
  });

  it("draws the hostile items after a restart, while the page answers as the list scrolls past them", async () => {
    await harness.stopProgram();
    await harness.startProgram();
    await harness.waitInPage(HISTORY_SHOWN, "the history");
    const seen = new Set<string>();
    // A row waiting for its verdict, or still drawing, is let be until it has come to rest.
    const WAITING = "[role=\"feed\"] .preview-plain:not([data-unrendered]), [role=\"feed\"] .item-preview [aria-busy]";
    const slowest = await harness.answeringUntil(async () => {
      for (const [name, text] of Object.entries(HOSTILE)) if (await shown(text)) seen.add(name);
      await harness.execute(`if (!document.querySelector('${WAITING}')) document.querySelector('[role="feed"]').scrollBy(0, 3000); return null;`);
      return seen.size === Object.keys(HOSTILE).length;
    }, "each hostile item drawn");
    console.log(`after a restart, scrolling: the slowest answer of the web view took ${slowest} ms`);
  });
});
