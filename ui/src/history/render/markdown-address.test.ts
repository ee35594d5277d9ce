// Which markdown images stay, which highlighter languages and names are
// known, and which texts are bare formulas.
import { describe, expect, it } from "vitest";
import { HIGHLIGHT_LANGUAGES, highlightLanguage } from "./highlight-languages";
import { isBareFormula, isMarkdownImageAddress } from "./markdown-address";

describe("isMarkdownImageAddress", () => {
  it.each([
    ["data:image/png;base64,iVBORw0KGgo=", true],
    ["DATA:IMAGE/gif;base64,R0lGOD", true],
    ["images/a.png", true],
    ["./a.png", true],
    ["../up/a.png?x=1#y", true],
    ["/absolute/a.png", true],
    ["a%2Fb.png", true],
    ["https://tracker.example.com/pixel.png", false],
    ["http://example.com/a.png", false],
    ["//example.com/a.png", false],
    ["javascript:alert(1)", false],
    ["data:text/html,<script>", false],
    ["file:///etc/passwd", false],
    ["blob:https://x/1", false],
    ["a b.png", false],
    ["a%20b.png", false],
    ["a\\b.png", false],
    ["a%5Cb.png", false],
    ["a\u0001.png", false],
    ["a%01.png", false],
    ["a%7F.png", false],
    ["a%E0%A4%A.png", false],
    ["%", false],
  ])("%j is kept: %s", (address, kept) => {
    expect(isMarkdownImageAddress(address)).toBe(kept);
  });
});

describe("isBareFormula", () => {
  it.each([
    ["x^2 + y^2 = z^2", true],
    ["  E = mc^2  ", true],
    ["\\frac{a}{b}", true],
    ["a_1 + a_2", true],
    ["\\alpha", true],
    ["f(x) = 2*x - 1, x/2", true],
    ["1 + 1", false],
    ["hello world", false],
    ["x = $5", false],
    ["a = b; c = d", false],
    ["# Title = x", false],
    ["x^2 + y^2 = z^2 is Pythagoras' rule", false],
    ["", false],
  ])("%j: %s", (text, expected) => {
    expect(isBareFormula(text)).toBe(expected);
  });
});

describe("highlightLanguage", () => {
  it.each(HIGHLIGHT_LANGUAGES.map((language) => [language, language]))("knows %s", (name, language) => {
    expect(highlightLanguage(name)).toBe(language);
  });

  it.each([
    ["sh", "bash"],
    ["shell", "bash"],
    ["c++", "cpp"],
    ["cs", "csharp"],
    ["html", "markup"],
    ["htm", "markup"],
    ["xml", "markup"],
    ["js", "javascript"],
    ["ts", "typescript"],
    ["py", "python"],
    ["rb", "ruby"],
    ["rs", "rust"],
    ["md", "markdown"],
    ["yml", "yaml"],
    ["PY", "python"],
    ["TypeScript", "typescript"],
  ])("reads %j as %s", (name, language) => {
    expect(highlightLanguage(name)).toBe(language);
  });

  it.each(["", "brainfuck", "svg", "clike", "dockerfile", "shell-session", "php", "objective-c", "golang", "py3"])(
    "knows no %j",
    (name) => {
      expect(highlightLanguage(name)).toBeNull();
    },
  );
});
