// Captured HTML on the dark theme's sheet. A page's colours were chosen for
// a light page, so on a dark sheet each colour the sanitiser kept (a text's
// and a background's) is replaced by the one of the same hue and saturation
// that stands out from the dark sheet as much as the original stood out from
// white: black ink turns light, a white ground turns into the sheet, and a
// coloured ground with its text keeps about the contrast they had.
import { useSyncExternalStore } from "react";

type Rgb = readonly [number, number, number];

/** The relative luminance (0 to 1) of an sRGB colour of 0-255 channels. */
function luminance([r, g, b]: Rgb): number {
  const linear = (channel: number) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function rgbOfHsl(hue: number, saturation: number, lightness: number): Rgb {
  const chroma = (1 - Math.abs(2 * lightness - 1)) * saturation;
  const channel = (n: number) => {
    const k = (n + hue / 30) % 12;
    return Math.round(255 * (lightness - chroma / 2 * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [channel(0), channel(8), channel(4)];
}

function hueAndSaturation([r, g, b]: Rgb): { hue: number; saturation: number } {
  const [red, green, blue] = [r / 255, g / 255, b / 255];
  const max = Math.max(red, green, blue);
  const min = Math.min(red, green, blue);
  const delta = max - min;
  if (delta === 0) return { hue: 0, saturation: 0 };
  const lightness = (max + min) / 2;
  const saturation = delta / (1 - Math.abs(2 * lightness - 1));
  const hue = max === red ? ((green - blue) / delta) % 6 : max === green ? (blue - red) / delta + 2 : (red - green) / delta + 4;
  return { hue: (hue * 60 + 360) % 360, saturation };
}

/** The colour a page's colour becomes on a dark sheet of luminance `sheet`. */
export function onDarkSheet(colour: Rgb, sheet: number): Rgb {
  // The contrast the colour had against white, now against the sheet.
  const contrast = 1.05 / (luminance(colour) + 0.05);
  const wanted = Math.min(1, contrast * (sheet + 0.05) - 0.05);
  const { hue, saturation } = hueAndSaturation(colour);
  // Luminance grows with lightness at a fixed hue and saturation.
  let [low, high] = [0, 1];
  for (let step = 0; step < 20; step++) {
    const middle = (low + high) / 2;
    if (luminance(rgbOfHsl(hue, saturation, middle)) < wanted) low = middle;
    else high = middle;
  }
  return rgbOfHsl(hue, saturation, high);
}

const COMPUTED_RGB = /^rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)$/;

function restyled(value: string, sheet: number): string | null {
  const match = COMPUTED_RGB.exec(value);
  if (!match) return null;
  const [r, g, b] = onDarkSheet([Number(match[1]), Number(match[2]), Number(match[3])], sheet);
  // Written in the computed style's own functional form, the alpha kept.
  const channels = match[4] === undefined ? [r, g, b] : [r, g, b, match[4]];
  return `${match[4] === undefined ? "rgb" : "rgba"}(${channels.join(", ")})`;
}

/** The luminance of the sheet's colour as the styles set it (a hex colour); black where it cannot be read. */
function sheetLuminance(): number {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--color-sheet").trim();
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(value);
  return hex ? luminance([parseInt(hex[1]!, 16), parseInt(hex[2]!, 16), parseInt(hex[3]!, 16)]) : 0;
}

/** Sanitised HTML with its own colours made for the dark theme's sheet. */
export function htmlForDarkSheet(html: string): string {
  if (!/color\s*:/i.test(html)) return html;
  const sheet = sheetLuminance();
  // A template's content is inert: nothing in it loads or runs.
  const template = document.createElement("template");
  template.innerHTML = html;
  for (const element of template.content.querySelectorAll<HTMLElement>("[style]")) {
    for (const property of ["color", "background-color"] as const) {
      const colour = restyled(element.style.getPropertyValue(property), sheet);
      if (colour) element.style.setProperty(property, colour);
    }
  }
  return template.innerHTML;
}

function subscribe(changed: () => void): () => void {
  const observer = new MutationObserver(changed);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  return () => observer.disconnect();
}

const isDark = () => document.documentElement.classList.contains("dark");

/** Whether the page is in the dark theme, following each change of theme. */
export function useDarkTheme(): boolean {
  return useSyncExternalStore(subscribe, isDark, () => false);
}
