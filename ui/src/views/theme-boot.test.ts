// The start-up theme script (public/theme-boot.js) run on a fresh document
// root with a chosen stored value and system appearance.
import { afterEach, describe, expect, it, vi } from "vitest";
import script from "../../public/theme-boot.js?raw";

interface Setup {
  stored?: string | null;
  storageThrows?: boolean;
  systemDark?: boolean;
  queryThrows?: boolean;
}

function boot({ stored = null, storageThrows = false, systemDark = false, queryThrows = false }: Setup) {
  const root = document.documentElement;
  root.className = "";
  root.removeAttribute("data-theme");
  root.style.removeProperty("color-scheme");
  if (stored !== null) window.localStorage.setItem("theme", stored);
  if (storageThrows)
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("storage is unavailable");
    });
  vi.stubGlobal(
    "matchMedia",
    vi.fn((query: string) => {
      if (queryThrows) throw new Error("no media queries");
      return { matches: query === "(prefers-color-scheme: dark)" && systemDark } as MediaQueryList;
    }),
  );
  new Function(script)();
  return {
    dark: root.classList.contains("dark"),
    light: root.classList.contains("light"),
    theme: root.getAttribute("data-theme"),
    scheme: root.style.getPropertyValue("color-scheme"),
  };
}

afterEach(() => vi.unstubAllGlobals());

describe("start-up theme script", () => {
  const cases: Array<[string, Setup, "dark" | "light"]> = [
    ["nothing stored, dark system", { systemDark: true }, "dark"],
    ["nothing stored, light system", { systemDark: false }, "light"],
    ["stored 1 is dark whatever the system", { stored: "1", systemDark: false }, "dark"],
    ["stored 0 is light whatever the system", { stored: "0", systemDark: true }, "light"],
    ["stored 2 follows the system", { stored: "2", systemDark: true }, "dark"],
    ["unparsable text follows the system", { stored: "{dark", systemDark: false }, "light"],
    ["a JSON string follows the system", { stored: '"Dark"', systemDark: false }, "light"],
    ["unreadable storage counts as absent", { stored: "0", storageThrows: true, systemDark: true }, "dark"],
    ["a failed query counts as dark", { queryThrows: true }, "dark"],
    ["a failed query does not override a stored light", { stored: "0", queryThrows: true }, "light"],
  ];
  it.each(cases)("%s", (_name, setup, expected) => {
    expect(boot(setup)).toEqual({
      dark: expected === "dark",
      light: expected === "light",
      theme: expected,
      scheme: expected,
    });
  });
});
