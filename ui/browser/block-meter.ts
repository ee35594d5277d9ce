// How long a harness page's main thread stays busy: a heartbeat of timers in
// the page, whose longest gap is the longest time an input would have waited,
// and the page's answer to a key press sent through chromium's input road.
import type { Browser, Page } from "playwright-core";
import { collectErrors } from "./harness";

export interface BlockFigures {
  /** The longest gap between two heartbeats, in milliseconds. */
  longest: number;
  /** The longest task chromium reported as a long task (50 ms or more), 0 when none. */
  longestTask: number;
}

declare global {
  interface Window {
    blockMeter?: { start(): void; stop(): BlockFigures };
  }
}

/** Puts the heartbeat and a text field for key presses into the page; the page's next load drops them. */
export async function installBlockMeter(page: Page): Promise<void> {
  await page.evaluate(() => {
    let running = false;
    let last = 0;
    let longest = 0;
    let longestTask = 0;
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration);
    });
    const beat = () => {
      if (!running) return;
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      setTimeout(beat, 0);
    };
    window.blockMeter = {
      start() {
        longest = longestTask = 0;
        last = performance.now();
        running = true;
        if (PerformanceObserver.supportedEntryTypes.includes("longtask")) observer.observe({ type: "longtask" });
        setTimeout(beat, 0);
      },
      stop() {
        running = false;
        beat();
        observer.disconnect();
        return { longest: Math.max(longest, performance.now() - last), longestTask };
      },
    };
    const field = document.createElement("input");
    field.id = "block-meter-field";
    field.setAttribute("aria-label", "Answer probe");
    field.style.cssText = "position: fixed; right: 0; bottom: 0; width: 40px; z-index: 99";
    document.body.append(field);
  });
}

/**
 * Sends a key press to the page's probe field and answers the milliseconds
 * until the page's script has handled it, or rejects once `limit` has passed.
 */
export async function answerTime(page: Page, limit: number): Promise<number> {
  const started = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const answered = (async () => {
    await page.locator("#block-meter-field").press("x", { timeout: limit });
    // The value is read by script, after every task queued before it.
    await page.evaluate(() => (document.getElementById("block-meter-field") as HTMLInputElement).value);
    return Date.now() - started;
  })();
  const gaveUp = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the page did not answer a key press within ${limit} ms`)), limit);
  });
  try {
    return await Promise.race([answered, gaveUp]);
  } finally {
    clearTimeout(timer);
    answered.catch(() => undefined);
  }
}

/**
 * A new page at `address` once `ready` holds there, with the block meter in
 * it and its errors gathered into `errors` (emptied first). The `previous`
 * page is closed without waiting: a page that froze in an earlier test
 * takes no later one with it.
 */
export async function openMeteredPage(
  browser: Browser,
  previous: Page | undefined,
  address: string,
  ready: string,
  errors: string[],
): Promise<Page> {
  void previous?.close().catch(() => undefined);
  const page = await browser.newPage({ viewport: { width: 480, height: 900 } });
  errors.length = 0;
  collectErrors(page, errors);
  await page.goto(address);
  await page.waitForFunction(ready);
  await installBlockMeter(page);
  return page;
}
