// Long views drawn a piece per frame: where a text is cut, and a long plain
// text drawn whole after a frame per piece, its pieces joining to the text.
import { render, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { textPieces } from "./progressive";
import { PlainText } from "./plain-text";

describe("textPieces", () => {
  it.each([
    ["a text within the length: one piece", "abc def", ["abc def"]],
    ["after the last line break in the second half", "aaaaaa\nbb\ncc", ["aaaaaa\nbb\n", "cc"]],
    ["a line break in the first half is passed over for a later space", "a\nbbbbb cccc", ["a\nbbbbb ", "cccc"]],
    ["after the last space when there is no line break", "aaaa bbbbb cc", ["aaaa bbbbb ", "cc"]],
    ["anywhere when neither falls in the second half", "a bbbbbbbbbbbbbbbbbbbbbbb", ["a bbbbbbbbb", "bbbbbbbbbbb", "bbb"]],
    ["never between the halves of a surrogate pair", "aaaaaaaaaa😀b", ["aaaaaaaaaa", "😀b"]],
  ])("cuts %s", (_name, text, pieces) => {
    expect(textPieces(text, 11)).toEqual(pieces);
    expect(pieces.join("")).toBe(text);
  });
});

describe("a long plain text", () => {
  it("draws one more piece a frame until the whole text is there, marked busy until then", async () => {
    const text = ("a line of a long copied log\n".repeat(700) + "the end").repeat(2);
    const { container } = render(<PlainText text={text} unrendered />);
    const view = container.querySelector(".preview-plain")!;
    expect(view).toHaveAttribute("aria-busy", "true");
    expect(view).toHaveAttribute("data-unrendered");
    expect(view.children).toHaveLength(1);
    await waitFor(() => expect(view).not.toHaveAttribute("aria-busy"));
    expect(view.children.length).toBeGreaterThan(1);
    expect(view.textContent).toBe(text);
  });
});
