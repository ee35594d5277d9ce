// The settings search over a panel's children: rows kept by their own text,
// a section kept whole by its title, headings shown only with a row of their
// section, footer elements in no section, and "nothing found" only for a
// query that leaves no row.
import { describe, expect, it } from "vitest";
import { filterPanel, searchableText, type PanelChild } from "./search";

const PANEL: PanelChild[] = [
  { role: "row", text: "Launch on startup" },
  { role: "heading", text: "Clipboard Integration" },
  { role: "row", text: "Integrate with system clipboard" },
  { role: "row", text: "Auto paste" },
  { role: "heading", text: "App Shortcut" },
  { role: "row", text: "Set Tessaron Shortcut Apply Keyboard shortcut" },
  { role: "heading", text: "Appearance" },
  { role: "row", text: "Theme Dark System Light" },
  { role: "footer", text: "0.0.27" },
  { role: "footer", text: "Reset App" },
];

const shownTexts = (query: string) =>
  filterPanel(PANEL, query)
    .shown.map((shown, index) => (shown ? PANEL[index]!.text : null))
    .filter((text) => text !== null);

describe("the settings search", () => {
  it.each([
    ["", PANEL.map((child) => child.text)],
    ["paste", ["Clipboard Integration", "Auto paste"]],
    // Trimmed and lower-cased; the heading's section shows whole.
    ["  CLIPBOARD ", ["Clipboard Integration", "Integrate with system clipboard", "Auto paste"]],
    // A row's accessible labels count as its text.
    ["keyboard", ["App Shortcut", "Set Tessaron Shortcut Apply Keyboard shortcut"]],
    // The footer follows the last section but is not part of it.
    ["appearance", ["Appearance", "Theme Dark System Light"]],
    ["reset", ["Reset App"]],
    // A row before any heading belongs to no section.
    ["launch", ["Launch on startup"]],
  ])("%j shows %j", (query, expected) => {
    expect(shownTexts(query)).toEqual(expected);
    expect(filterPanel(PANEL, query).nothingFound).toBe(false);
  });

  it("a query that no row holds shows nothing and says so; a heading alone is not a match", () => {
    expect(filterPanel(PANEL, "qqq")).toEqual({ shown: PANEL.map(() => false), nothingFound: true });
    const headingsOnly: PanelChild[] = [{ role: "heading", text: "Account" }];
    expect(filterPanel(headingsOnly, "account")).toEqual({ shown: [false], nothingFound: true });
  });

  it("reads an element's text with the labels inside it", () => {
    const row = document.createElement("div");
    row.innerHTML = '<span>Theme</span><button aria-label="Go dark"></button>';
    expect(searchableText(row)).toBe("Theme Go dark");
  });
});
