// Math items in the real program's web view under Xvfb: fractions nested 5,
// 20, 40 and 1,000 deep in their numerators, whose layout in the web view
// doubles with each level. Each row comes to rest (the ordinary formula
// typeset, the deeper ones shown as their source) while the page goes on
// answering the driver, when stored, and after a restart as the list scrolls
// past them. The slowest answer is printed; the benchmark
// (bench/item-previews) holds the figures.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HISTORY_SHOWN, missingTools, ProgramHarness } from "./harness.mjs";
import { FRACTION_DEPTHS, nestedFractions } from "../test/heavy-texts.mjs";

const missing = missingTools();
if (missing) console.log(`SKIPPED: ${missing}`);

describe.skipIf(missing !== null)("math within bounds in the real program", () => {
  const harness = new ProgramHarness();
  beforeAll(async () => {
    await harness.startOnHistory();
    // Older items below the math ones, for the list to scroll past.
    for (let index = 0; index < 20; index++)
      await harness.evaluate(
        `tessaronInterface.items.client.createItem({ id: ${JSON.stringify(`filler-${index}`.padEnd(21, "0"))}, source: "manual", text: "An ordinary item, number ${index}" }).then(function () { return true; })`,
      );
  });
  afterAll(() => harness.stop());

  /**
   * Whether a row shows the formula as it should by now: the ordinary one
   * typeset (KaTeX keeps its source in the markup), a deeper one as its source.
   */
  const atRest = async (depth: number) =>
    (await harness.execute(
      `var source = ${JSON.stringify(nestedFractions(depth))}; return Array.from(document.querySelectorAll('[role="feed"] article')).some(function (row) {
         var typeset = row.querySelector('div.preview-math annotation'), shown = row.querySelector('code.preview-math--source[data-unrendered]');
         return ${depth === 5} ? typeset !== null && typeset.textContent === source : shown !== null && shown.textContent === source;
       });`,
    )) === true;

  it.each(FRACTION_DEPTHS)("draws the math item of fractions %i deep while the page answers", async (depth) => {
    const created = await harness.evaluate(
      `tessaronInterface.items.client.createItem({ id: ${JSON.stringify(`math-depth-${depth}`.padEnd(21, "0"))}, source: "manual", text: ${JSON.stringify(nestedFractions(depth))}, contentType: "text", subType: "math" }).then(function () { return true; })`,
    );
    expect(created).toEqual({ ok: true });
    const slowest = await harness.answeringUntil(() => atRest(depth), `the item of depth ${depth} at rest`);
    console.log(`fractions ${depth} deep stored: the slowest answer of the web view took ${slowest} ms`);
  });

  it("draws the math items after a restart, while the page answers as the list scrolls past them", async () => {
    await harness.stopProgram();
    await harness.startProgram();
    await harness.waitInPage(HISTORY_SHOWN, "the history");
    const allAtRest = async () => (await Promise.all(FRACTION_DEPTHS.map(atRest))).every(Boolean);
    const restarted = await harness.answeringUntil(allAtRest, "each math item at rest after the restart");
    // Down to the end and back, so that every row is drawn again.
    let direction = 1;
    let back = false;
    const scrolled = await harness.answeringUntil(async () => {
      if (back) return allAtRest();
      const moved = await harness.execute(
        `var feed = document.querySelector('[role="feed"]'); var before = feed.scrollTop; feed.scrollBy(0, ${direction * 300}); return feed.scrollTop !== before;`,
      );
      if (!moved && direction === 1) direction = -1;
      else if (!moved) back = true;
      return false;
    }, "each math item at rest again at the top");
    console.log(`after a restart: the slowest answer of the web view took ${restarted} ms, and ${scrolled} ms as the list scrolled`);
  });
});
