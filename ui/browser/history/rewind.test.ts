// The rewind timeline in chromium, on the history page over the fake items
// service whose earliest item was copied 48 hours ago: a press on the handle
// and a release without moving leave no range; a drag to the middle of the
// rail shows the dragged end's time where nothing covers it, commits since =
// the earliest item and before = 24 hours ago, shows the
// vertical rail and the range bar, and "Jump to now" ends it; Home and End
// on the fresh handle; a window blur during a drag of a thumb restores the
// committed range; a range from outside that lies before the earliest item
// keeps both thumbs on the rail. Screenshots (the drag and a committed range,
// light and dark) are kept as artefacts.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { artefactFolder } from "../../test/artefacts";
import { showTheme } from "../colours";
import { launchChromium, openReadyPage, settled } from "../harness";

const url = inject("harnessUrl");
const artefacts = artefactFolder("rewind");
const H = 3_600_000;

describe.skipIf(!inject("chromium"))("the rewind timeline in chromium", () => {
  let browser: Browser;
  let page: Page;
  const errors: string[] = [];
  let earliest = "";

  beforeAll(async () => {
    mkdirSync(artefacts, { recursive: true });
    browser = await launchChromium();
    page = await openReadyPage(browser, `${url}history/index.html`, { width: 360, height: 520 }, errors);
  });
  afterAll(async () => {
    await browser?.close();
  });
  beforeEach(async () => {
    errors.length = 0;
    const now = Date.now();
    earliest = new Date(now - 48 * H).toISOString();
    const at = (hours: number) => new Date(now - hours * H).toISOString();
    await page.evaluate(
      (items) => window.historyPage!.open({ items }),
      [
        { id: "recent", text: "copied an hour ago", createdAt: at(1), updatedAt: at(1) },
        { id: "older", text: "copied 30 hours ago", createdAt: at(30), updatedAt: at(30) },
        { id: "oldest", text: "copied 48 hours ago", createdAt: earliest, updatedAt: earliest },
      ],
    );
    await handle().and(page.locator(":not([aria-disabled])")).waitFor();
  });

  const handle = () => page.getByRole("slider", { name: "Rewind history" });
  const range = () => page.evaluate(() => window.historyPage!.filter().range ?? null);
  const thumbs = () => page.getByRole("group", { name: "Rewind time range" }).getByRole("slider");
  const bar = () => page.getByRole("button", { name: "Jump to now" });

  /** The handle's box once the layout has settled: a commit moves the field as the range bar comes in. */
  const settledHandleBox = async () => (await settled(page, () => handle().boundingBox()))!;

  async function pressHandle() {
    const box = await settledHandleBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    return { x, y };
  }

  /** Drags the handle from its place to the middle of the rail and lets go. */
  async function dragToMiddle() {
    const { x, y } = await pressHandle();
    await page.mouse.move(x - 4, y);
    const track = (await page.locator(".rewind-htrack").boundingBox())!;
    await page.mouse.move(x - track.width / 2, y, { steps: 5 });
    return { x, y, track };
  }

  it("a press on the handle and a release without moving leave no range", async () => {
    await pressHandle();
    // The rail covers the field while the handle is held.
    await page.locator(".rewind-hrail").waitFor();
    expect(await page.locator(".rewind-hrail").textContent()).toContain("Drag left to rewind");
    await page.mouse.up();
    await page.locator(".rewind-hrail").waitFor({ state: "detached" });
    expect(await range()).toBeNull();
    expect(await thumbs().count()).toBe(0);
    expect(await bar().count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("a drag to the middle commits since = the earliest item and before = 24 hours ago", async () => {
    const started = Date.now();
    await dragToMiddle();
    expect(await page.locator(".rewind-offset").textContent()).toMatch(/^−2[34] h$/);
    // The dragged end's time is readable: its label lies wholly in the
    // window and nothing is drawn over it (the collection tabs below the
    // field least of all).
    const tip = page.locator(".rewind-hthumb .rewind-tip");
    expect(await tip.textContent()).toMatch(/\d:\d\d/);
    expect(
      await tip.evaluate((label) => {
        // The label takes no pointer events; for the hit test only it does.
        (label as HTMLElement).style.pointerEvents = "auto";
        const box = label.getBoundingClientRect();
        const inside = box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
        const points = [
          [box.left + 2, box.top + 2],
          [box.right - 2, box.top + 2],
          [box.left + box.width / 2, box.top + box.height / 2],
          [box.left + 2, box.bottom - 2],
          [box.right - 2, box.bottom - 2],
        ];
        const covered = points.filter(([x, y]) => {
          const top = document.elementFromPoint(x!, y!);
          return !(top === label || label.contains(top));
        });
        const drawnOver = covered.map(([x, y]) => document.elementFromPoint(x!, y!)?.className ?? null);
        (label as HTMLElement).style.pointerEvents = "";
        return { inside, covered: drawnOver };
      }),
    ).toEqual({ inside: true, covered: [] });
    await page.screenshot({ path: join(artefacts, "dragging-light.png") });
    await showTheme(page, "dark");
    await page.screenshot({ path: join(artefacts, "dragging-dark.png") });
    await showTheme(page, "light");
    await page.mouse.up();
    await bar().waitFor();
    const committed = (await range())!;
    expect(committed.since).toBe(earliest);
    const before = Date.parse(committed.before!);
    expect(Math.abs(before - (started - 24 * H))).toBeLessThan(30 * 60_000);
    // The list narrows to the range, the rail shows both ends, and the bar names the range.
    await page.getByText("copied an hour ago").waitFor({ state: "detached" });
    expect(await page.getByText("copied 30 hours ago").count()).toBe(1);
    expect(await thumbs().evaluateAll((all) => all.map((t) => [t.getAttribute("aria-label"), Number(t.getAttribute("aria-valuenow"))]))).toEqual([
      ["End of rewind range", expect.closeTo(50, -1)],
      ["Start of rewind range", 0],
    ]);
    expect(await page.getByRole("status").filter({ hasText: "–" }).count()).toBe(1);
    // The handle leaves the tab order once a range is committed.
    expect(await handle().getAttribute("tabindex")).toBe("-1");
    await page.screenshot({ path: join(artefacts, "committed-light.png") });
    await showTheme(page, "dark");
    await page.screenshot({ path: join(artefacts, "committed-dark.png") });
    await showTheme(page, "light");

    await bar().click();
    await bar().waitFor({ state: "detached" });
    expect(await range()).toBeNull();
    expect(await thumbs().count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("with a range committed, a press on the handle brings its end to the pointer", async () => {
    await dragToMiddle();
    await page.mouse.up();
    await bar().waitFor();
    await page.getByText("copied an hour ago").waitFor({ state: "detached" });
    const { y } = await pressHandle();
    // The handle lies at the rail's right end, a few hours from now.
    await expect.poll(() => page.locator(".rewind-offset").textContent()).toMatch(/^(Now|−[1-9] h)$/);
    const track = (await page.locator(".rewind-htrack").boundingBox())!;
    await page.mouse.move(track.x + track.width / 4, y, { steps: 3 });
    await page.mouse.up();
    await expect.poll(async () => Date.parse((await range())!.before!)).toBeLessThan(Date.now() - 30 * H);
    expect((await range())!.since).toBe(earliest);
    expect(errors).toEqual([]);
  });

  it("Home on the fresh handle commits since = before = the earliest item; End leaves it idle", async () => {
    await handle().focus();
    await page.keyboard.press("End");
    expect(await range()).toBeNull();
    expect(await thumbs().count()).toBe(0);

    await page.keyboard.press("Home");
    await bar().waitFor();
    expect(await range()).toEqual({ since: earliest, before: earliest });
    expect(errors).toEqual([]);
  });

  it("the keys move a thumb by an hour, and by a day with Shift", async () => {
    await handle().focus();
    await page.keyboard.press("Home");
    await bar().waitFor();
    const start = thumbs().first();
    await start.focus();
    // The thumb that was the start of a one-point range becomes its end as it moves newer.
    await page.keyboard.press("ArrowUp");
    await expect.poll(range).toEqual({ since: earliest, before: new Date(Date.parse(earliest) + H).toISOString() });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("End of rewind range");
    await page.keyboard.press("Shift+ArrowUp");
    await expect.poll(range).toEqual({ since: earliest, before: new Date(Date.parse(earliest) + 25 * H).toISOString() });
    expect(errors).toEqual([]);
  });

  it("a window blur during a drag of a thumb restores the committed range", async () => {
    await dragToMiddle();
    await page.mouse.up();
    await bar().waitFor();
    const committed = await range();
    const valuesBefore = await thumbs().evaluateAll((all) => all.map((t) => t.getAttribute("aria-valuenow")));

    const thumb = (await thumbs().first().boundingBox())!;
    await page.mouse.move(thumb.x + thumb.width / 2, thumb.y + thumb.height / 2);
    await page.mouse.down();
    await page.mouse.move(thumb.x + thumb.width / 2, thumb.y + 120, { steps: 4 });
    expect(await thumbs().evaluateAll((all) => all.map((t) => t.getAttribute("aria-valuenow")))).not.toEqual(valuesBefore);
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await expect.poll(() => thumbs().evaluateAll((all) => all.map((t) => t.getAttribute("aria-valuenow")))).toEqual(valuesBefore);
    await page.mouse.up();
    expect(await range()).toEqual(committed);
    expect(errors).toEqual([]);
  });

  it("a range from outside that lies before the earliest item keeps both thumbs on the rail", async () => {
    const now = Date.now();
    const outside = { since: new Date(now - 96 * H).toISOString(), before: new Date(now - 72 * H).toISOString() };
    await page.evaluate((r) => window.historyPage!.setFilter({ range: r }), outside);
    await bar().waitFor();
    expect(await thumbs().count()).toBe(2);
    const track = (await page.locator(".rewind-vtrack").boundingBox())!;
    for (const box of await Promise.all([0, 1].map(async (i) => (await thumbs().nth(i).boundingBox())!))) {
      const centre = box.y + box.height / 2;
      expect(centre).toBeGreaterThanOrEqual(track.y - 0.5);
      expect(centre).toBeLessThanOrEqual(track.y + track.height + 0.5);
    }
    expect(await thumbs().evaluateAll((all) => all.map((t) => Number(t.getAttribute("aria-valuenow"))))).toEqual([0, expect.closeTo(25, 0)]);
    // The filter keeps the range it was given.
    expect(await range()).toEqual(outside);
    await page.screenshot({ path: join(artefacts, "outside.png") });
  });
});
