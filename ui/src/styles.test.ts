// The interface's styles keep to the design tokens: the tree as it stands
// names no colour of its own outside the token file, reads no custom
// property that nothing defines and gives every light colour role a dark
// value; and the check finds each kind of fault in a copy of the tree.
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync, appendFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { checkStyles, literalColours, scriptColours } from "../test/style-tokens.mjs";

const SRC = __dirname;

describe("the styles and the design tokens", () => {
  it("the tree as it stands keeps to the tokens", () => {
    expect(checkStyles(SRC)).toEqual([]);
  });

  it.each([
    ["a hex colour", ".a { color: #fff; }", 1],
    ["an rgb() colour in a shorthand", ".a { border: 1px solid rgb(0 0 0 / 20%); }", 1],
    ["a named colour", ".a { background: white; }", 1],
    ["a system colour", ".a { background: Canvas; color: CanvasText; }", 2],
    ["a colour inside a gradient", ".a { mask-image: linear-gradient(black, transparent); }", 1],
    ["a custom property holding a colour", ".a { --tint: #123456; }", 1],
    ["a token", ".a { color: var(--color-text); border: 1px solid var(--color-border); }", 0],
    ["a token whose name holds a colour word", ".a { fill: var(--color-tint-blue); }", 0],
    ["keywords", ".a { color: currentColor; background: transparent; border-color: inherit; }", 0],
    ["a shape inside url()", '.a { mask: url("data:image/svg+xml,%3Cpath stroke=\'%23000\'/%3E"); }', 0],
    ["a comment", "/* black on white */ .a { color: var(--color-text); }", 0],
  ])("%s in a stylesheet", (_name, css, count) => {
    expect(literalColours(css)).toHaveLength(count);
  });

  it.each([
    ["an SVG attribute", '<rect fill="#3b82f6" />', 1],
    ["a style object", "<p style={{ color: 'rgb(1 2 3)' }} />", 1],
    ["a hex string", 'const ink = "#1f2937";', 1],
    ["a collection's colour name", '<Swatch color="blue" />', 0],
    ["a class", '<rect className="setup-art-key" />', 0],
  ])("%s in a script", (_name, source, count) => {
    expect(scriptColours(source)).toHaveLength(count);
  });

  describe("in a copy of the tree", () => {
    let copy = "";
    beforeAll(() => {
      copy = join(mkdtempSync(join(tmpdir(), "styles-")), "src");
      cpSync(SRC, copy, { recursive: true });
    });
    afterAll(() => rmSync(dirname(copy), { recursive: true, force: true }));

    function withChange<T>(file: string, change: (text: string) => string, check: () => T): T {
      const path = join(copy, file);
      const before = readFileSync(path, "utf8");
      writeFileSync(path, change(before));
      try {
        return check();
      } finally {
        writeFileSync(path, before);
      }
    }

    it("reports a custom property read but never defined, with its file", () => {
      const faults = withChange("history/row/row.css", (css) => `${css}\n.x { gap: var(--space-7); }\n`, () => checkStyles(copy));
      expect(faults).toEqual(["history/row/row.css: reads --space-7, which nothing defines"]);
    });

    it("reports a colour role the dark theme leaves out", () => {
      const faults = withChange(
        "shared/styles/tokens.css",
        (css) => css.replace(/\n\s*--color-danger-soft:[^;]*;(?=[\s\S]*:root\.dark)([\s\S]*?:root\.dark \{[\s\S]*?)\n\s*--color-danger-soft:[^;]*;/, "\n  --color-danger-soft: rgb(180 35 24 / 10%);$1"),
        () => checkStyles(copy),
      );
      expect(faults).toEqual(["tokens.css: the dark theme has no --color-danger-soft"]);
    });

    it("reports a literal colour with its file and line, but not in the token file", () => {
      const path = join(copy, "shared/styles/tokens.css");
      const tokens = readFileSync(path, "utf8");
      appendFileSync(path, "\n.x { color: #abcdef; }\n");
      try {
        const faults = withChange("views/frame/frame.css", (css) => `${css}\n.y { color: #abcdef; }\n`, () => checkStyles(copy));
        expect(faults).toHaveLength(1);
        expect(faults[0]).toMatch(/^views\/frame\/frame\.css:\d+: color: #abcdef$/);
      } finally {
        writeFileSync(path, tokens);
      }
    });
  });
});
