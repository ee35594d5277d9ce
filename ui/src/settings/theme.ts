// The colour theme: the stored enumeration, the rule that resolves it to
// "dark" or "light", and how a resolved theme is put on the document's root
// element. The page's boot script (public/theme-boot.js) applies the same
// rule before anything else loads.

export const THEME = { light: 0, dark: 1, system: 2 } as const;
export type Theme = (typeof THEME)[keyof typeof THEME];
export type ResolvedTheme = "dark" | "light";

const DARK_QUERY = "(prefers-color-scheme: dark)";

type MediaWindow = Pick<Window, "matchMedia">;

function defaultWindow(): MediaWindow | null {
  return typeof window === "undefined" ? null : window;
}

/** Whether the system prefers a dark colour scheme; dark when that cannot be read. */
export function prefersDarkScheme(target: MediaWindow | null = defaultWindow()): boolean {
  try {
    return target!.matchMedia(DARK_QUERY).matches;
  } catch {
    return true;
  }
}

/** Dark and Light stand for themselves; anything else follows the system. */
export function resolveTheme(value: unknown, prefersDark: boolean): ResolvedTheme {
  if (value === THEME.dark) return "dark";
  if (value === THEME.light) return "light";
  return prefersDark ? "dark" : "light";
}

export function applyTheme(theme: ResolvedTheme, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("dark", theme === "dark");
  root.classList.toggle("light", theme === "light");
  root.setAttribute("data-theme", theme);
  root.style.setProperty("color-scheme", theme);
}

/**
 * Applies a theme value now and, while it is System, again on every change
 * of the system's colour scheme. Answers the function that stops following.
 */
export function followTheme(
  value: Theme,
  target: MediaWindow | null = defaultWindow(),
  root: HTMLElement = document.documentElement,
): () => void {
  applyTheme(resolveTheme(value, prefersDarkScheme(target)), root);
  if (value !== THEME.system || !target) return () => undefined;
  let query: MediaQueryList;
  try {
    query = target.matchMedia(DARK_QUERY);
  } catch {
    return () => undefined;
  }
  const onChange = () => applyTheme(resolveTheme(THEME.system, prefersDarkScheme(target)), root);
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
