// Prose drawn without the markdown pipeline: for every text that qualifies
// the markup is exactly what the markdown view draws, and every kind of
// markdown construct keeps a text off the short road.
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import MarkdownRenderer from "./markdown-renderer";
import { plainParagraphs } from "./plain-markdown";
import { MarkdownBlock } from "./text-views";

describe("prose without the markdown pipeline", () => {
  it.each([
    "Copied text number 12: lorem ipsum dolor sit amet",
    "First line\nsecond line, same paragraph",
    "One paragraph.\n\nAnother one, after a blank line.",
    "\n\nLeading and trailing blank lines\n\n\n",
    "A blank line of spaces\n   \nstill separates paragraphs",
    "Ünïcödé, 日本語のテキスト and emoji 🎉 stay as they are",
    "12 apples (and 3 pears) cost 4.50 for 2-3 people; \"quoted\" or 'single'?",
    "Well-known hyphens - and a plus + or = sign # inside a line",
  ])("%j draws as the markdown view does", (text) => {
    expect(plainParagraphs(text)).not.toBeNull();
    expect(renderToStaticMarkup(<MarkdownBlock text={text} />)).toBe(renderToStaticMarkup(<MarkdownRenderer text={text} />));
  });

  it.each([
    ["a heading", "# Title"],
    ["a list", "- one\n- two"],
    ["a numbered list", "1. one"],
    ["a numbered list after a paragraph", "Steps:\n2) next"],
    ["a quote", "> quoted"],
    ["indented code", "    code"],
    ["a setext underline", "Title\n==="],
    ["a thematic break", "Text\n\n***"],
    ["emphasis", "some *stress*"],
    ["strong", "some __strong__ text"],
    ["inline code", "run `ls`"],
    ["a link", "see [docs](x)"],
    ["an autolink", "<https://example.com>"],
    ["a literal link", "go to www.example.com"],
    ["an address", "https://example.com/page"],
    ["a mail address", "write to me@example.com"],
    ["an entity", "fish &amp; chips"],
    ["an escape", "a \\* star"],
    ["strikethrough", "~~gone~~"],
    ["math", "costs $x$"],
    ["a table", "a | b\n--|--"],
    ["a hard break", "line with two spaces  \nnext"],
    ["a trailing space", "trailing \nnext"],
    ["a tab", "a\tb"],
    ["a carriage return", "a\r\nb"],
    ["html", "<b>bold</b>"],
  ])("%s takes the full road", (_what, text) => {
    expect(plainParagraphs(text)).toBeNull();
  });
});
