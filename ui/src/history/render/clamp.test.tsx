// How much of a long text, captured page or table a row's preview draws,
// and when it says that the content goes on.
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { clampedHtml, clampedTables, clampedText } from "./clamp";
import { ItemPreview, type ItemPreviewProps } from "./ItemPreview";

describe("the start of a text", () => {
  const lines = (count: number) => Array.from({ length: count }, (_, i) => `line ${i + 1}`).join("\n");
  it.each([
    ["a short text", "one line", "one line", false],
    ["eight source lines a line", lines(24), lines(24), false],
    ["more source lines", lines(25), lines(24), true],
    ["only white space after them", `${lines(24)}\n \n\t`, lines(24), false],
    ["one long line", "word ".repeat(400), "word ".repeat(240), true],
    ["a surrogate pair at the cut", `${"x".repeat(1_199)}😀 more`, "x".repeat(1_199), true],
  ])("%s", (_name, text, shown, cut) => {
    expect(clampedText(text, 3)).toEqual({ shown, cut });
  });

  it("reads no further than the cut", () => {
    const text = `${lines(24)}\n${"x".repeat(1_000_000)}`;
    expect(clampedText(text, 3).shown).toBe(lines(24));
  });
});

describe("the start of a captured page", () => {
  it.each([
    ["short markup", "<p>Hello <b>there</b></p>", "<p>Hello <b>there</b></p>", false],
    [
      "everything after the text that fills the lines",
      `<p>${"a".repeat(1_190)}<b>${"b".repeat(20)}</b><i>gone</i></p><p>gone too</p>`,
      `<p>${"a".repeat(1_190)}<b>${"b".repeat(10)}</b></p>`,
      true,
    ],
    ["a text that fills the lines exactly", `<p>${"a".repeat(1_200)}</p>`, `<p>${"a".repeat(1_200)}</p>`, false],
  ])("%s", (_name, html, kept, cut) => {
    expect(clampedHtml(html, 3)).toEqual({ html: kept, cut });
  });
});

describe("the first rows of tables", () => {
  it.each([
    ["one short table", [[["a"], ["b"]]], [[["a"], ["b"]]], false],
    ["rows past the lines", [[["a"], ["b"], ["c"], ["d"]]], [[["a"], ["b"], ["c"]]], true],
    ["a second table past the lines", [[["a"], ["b"]], [["c"], ["d"]], [["e"]]], [[["a"], ["b"]], [["c"]]], true],
  ])("%s", (_name, tables, shown, cut) => {
    expect(clampedTables(tables, 3)).toEqual({ shown, cut });
  });
});

describe("a clamped preview", () => {
  const props = (fields: Partial<ItemPreviewProps>): ItemPreviewProps => ({
    itemId: "item",
    text: null,
    image: null,
    richContent: null,
    files: null,
    contentType: "text",
    subType: null,
    ...fields,
  });
  const long = Array.from({ length: 1_000 }, (_, i) => `entry ${i}`).join("\n");

  it.each([
    ["plain text", props({ text: long })],
    ["markdown", props({ text: long, subType: "markdown" })],
    ["code", props({ text: long, contentType: "code", subType: "js" })],
    [
      "an edited snapshot",
      props({
        text: long,
        contentType: "rich_content",
        richContent: { version: 1, platform: "portable", textEdited: true, assets: [], items: [] },
      }),
    ],
    [
      "captured HTML",
      props({
        text: "entry 0",
        contentType: "rich_content",
        richContent: {
          version: 1,
          platform: "portable",
          textEdited: false,
          assets: [],
          items: [{ formats: [{ type: "public.html", status: "captured", assetId: "a" }], text: null, html: `<pre>${long}</pre>`, images: [], structure: null }],
        },
      }),
    ],
  ])("draws the start of %s, marked as going on, and the full view all of it", (_name, preview) => {
    const { container, unmount } = render(<ItemPreview {...preview} clamped />);
    const box = container.querySelector(".preview-clamp")!;
    expect(box.getAttribute("data-continues")).toBe("true");
    expect(box.textContent!.length).toBeLessThanOrEqual(1_200);
    unmount();
    const full = render(<ItemPreview {...preview} />).container;
    expect(full.querySelector(".preview-clamp")).toBeNull();
    expect(full.textContent).toContain("entry 999");
  });

  it("leaves a short text whole and unmarked", () => {
    const { container } = render(<ItemPreview {...props({ text: "first\nsecond" })} clamped />);
    expect(container.querySelector(".preview-clamp[data-continues]")).toBeNull();
    expect(screen.getByText(/first/).textContent).toBe("first\nsecond");
  });
});
