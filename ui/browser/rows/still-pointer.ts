// The check the browser tests share for a row that slides under a still
// pointer (the row above it deleted or moved away): once a row is under the
// pointer, its buttons are drawn over its hidden date.
import type { Page } from "playwright-core";
import { expect } from "vitest";

/** `buttons` is how many icons the row draws, when the test knows. */
export async function expectButtonsOverDateUnderPointer(page: Page, buttons?: number): Promise<void> {
  const under = page.locator(".item-row:hover");
  await expect.poll(() => under.count()).toBe(1);
  const icons = () => under.locator(".row-header-actions svg").count();
  if (buttons === undefined) await expect.poll(icons, { timeout: 5000 }).toBeGreaterThan(0);
  else await expect.poll(icons, { timeout: 5000 }).toBe(buttons);
  expect(await under.locator(".row-meta").evaluate((meta) => getComputedStyle(meta).visibility)).toBe("hidden");
}
