// The theme rule on the document's root element: fixed values stay fixed,
// System follows the system's colour scheme live and only while it is System.
import { describe, expect, it, vi } from "vitest";
import { followTheme, THEME, type Theme } from "./theme";

// A window whose colour-scheme preference a test can flip, firing "change".
function systemScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  } as unknown as MediaQueryList;
  return {
    window: { matchMedia: () => query },
    flip() {
      dark = !dark;
      listeners.forEach((listener) => listener());
    },
    listeners: () => listeners.size,
  };
}

function rootState(root: HTMLElement) {
  return {
    classes: [...root.classList].sort(),
    theme: root.getAttribute("data-theme"),
    scheme: root.style.getPropertyValue("color-scheme"),
  };
}

const looks = (theme: "dark" | "light") => ({ classes: [theme], theme, scheme: theme });

describe("the theme on the root element", () => {
  const cases: Array<[string, Theme, boolean, Array<"dark" | "light">]> = [
    ["System follows each change", THEME.system, false, ["light", "dark", "light"]],
    ["Dark stays dark", THEME.dark, false, ["dark", "dark", "dark"]],
    ["Light stays light", THEME.light, true, ["light", "light", "light"]],
  ];
  it.each(cases)("%s", (_name, value, startDark, seen) => {
    const system = systemScheme(startDark);
    const root = document.createElement("html");
    root.classList.add("dark", "light");
    followTheme(value, system.window, root);
    const states = [rootState(root)];
    system.flip();
    states.push(rootState(root));
    system.flip();
    states.push(rootState(root));
    expect(states).toEqual(seen.map(looks));
  });

  it("stops following once the value is no longer System", () => {
    const system = systemScheme(true);
    const root = document.createElement("html");
    const stop = followTheme(THEME.system, system.window, root);
    stop();
    followTheme(THEME.light, system.window, root);
    system.flip();
    expect(rootState(root)).toEqual(looks("light"));
    expect(system.listeners()).toBe(0);
  });

  it("System is dark when the preference cannot be read", () => {
    const root = document.createElement("html");
    const broken = {
      matchMedia: vi.fn(() => {
        throw new Error("no media queries");
      }),
    };
    expect(() => followTheme(THEME.system, broken, root)()).not.toThrow();
    expect(rootState(root)).toEqual(looks("dark"));
  });
});
