// Colours as chromium draws them, for the browser tests: the page put in a
// colour theme as the interface puts it, and the contrast of a text against
// what lies behind it (the first ancestor with a background, else the page's
// canvas), by the WCAG formula.
import type { Locator, Page } from "playwright-core";

/** Puts the page in a theme as the settings do (root classes and colour scheme), with the system's preference to match. */
export async function showTheme(page: Page, theme: "light" | "dark"): Promise<void> {
  await page.emulateMedia({ colorScheme: theme });
  await page.evaluate((resolved) => {
    const root = document.documentElement;
    root.classList.toggle("dark", resolved === "dark");
    root.classList.toggle("light", resolved === "light");
    root.setAttribute("data-theme", resolved);
    root.style.setProperty("color-scheme", resolved);
  }, theme);
}

/** The contrast ratio (1 to 21) of an element's text colour against its background. */
export function textContrast(element: Locator): Promise<number> {
  return element.evaluate((target) => {
    const channels = (colour: string) => (colour.match(/[\d.]+/g) ?? []).map(Number);
    const opaque = (colour: string) => (channels(colour)[3] ?? 1) > 0;
    let behind: string | null = null;
    for (let node: Element | null = target; node && !behind; node = node.parentElement) {
      const background = getComputedStyle(node).backgroundColor;
      if (opaque(background)) behind = background;
    }
    if (!behind) {
      // The canvas of the page's colour scheme.
      const probe = document.body.appendChild(document.createElement("div"));
      probe.style.background = "Canvas";
      behind = getComputedStyle(probe).backgroundColor;
      probe.remove();
    }
    const luminance = (colour: string) => {
      const [r, g, b] = channels(colour).map((value) => {
        const c = value / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
    };
    const [light, dark] = [luminance(getComputedStyle(target).color), luminance(behind)].sort((a, b) => b - a);
    return (light! + 0.05) / (dark! + 0.05);
  });
}
