// Fixture items for the preview page: one per view, the texts that carry raw
// HTML, the hostile markdown texts, and the large items the render benchmark
// draws. Plain data, read by
// the page and by the tests that drive it.
import type { ItemPreviewProps } from "../../src/history/render/ItemPreview";
import type { ItemFile, RichClipboardContent } from "../../src/host/item-records";
import { FRACTION_DEPTHS, manyLinks, nestedFractions } from "../../test/heavy-texts.mjs";
import { CHROMIUM_COPY_IMAGE, CHROMIUM_HEADING_TABLE } from "./chromium-copies";

export interface Fixture {
  props: ItemPreviewProps;
  /** What shows once the view is complete. */
  ready: string;
  /** Preview assets to keep for the item, by asset id: a label drawn into a PNG. */
  images?: Record<string, string>;
}

const ITEM = "fixture_item";

function item(props: Partial<ItemPreviewProps>): ItemPreviewProps {
  return { itemId: ITEM, text: null, image: null, richContent: null, files: null, contentType: null, subType: null, ...props };
}

type SnapshotItem = RichClipboardContent["items"][number];

function snapshot(items: Array<Partial<SnapshotItem>>, textEdited = false): RichClipboardContent {
  return {
    version: 1,
    platform: "portable",
    textEdited,
    assets: [],
    items: items.map((entry) => ({ formats: [], text: null, html: null, images: [], structure: null, ...entry })),
  };
}

const captured = (...types: string[]) => types.map((type, index) => ({ type, status: "captured" as const, assetId: `n${index}` }));

const file = (name: string, mimeType: string, byteLength: number, assetId = name.replace(/[^A-Za-z0-9]/g, "_")): ItemFile => ({
  name,
  mimeType,
  byteLength,
  assetId,
});

/** Markdown with every construct the preview draws. */
export const MARKDOWN = `# Release notes

Some **bold**, some *emphasis*, ~~struck~~ and \`inline code\`. Euler's identity $e^{i\\pi} + 1 = 0$ inline.

- [x] Tables
- [ ] Footnotes[^1]
- Autolinks: https://example.com/notes

| Format | Kept |
|:-------|-----:|
| HTML   | yes  |
| RTF    | no   |

$$
\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}
$$

\`\`\`js
const kept = formats.filter((f) => f.status === "captured");
\`\`\`

[^1]: A footnote.
`;

export const FIXTURES: Record<string, Fixture> = {
  plain: {
    props: item({ text: "Plain text keeps  its spaces\nand its line breaks, and breaks anywhere: averyveryveryveryveryveryveryveryveryveryveryveryveryveryverylongword", contentType: "text" }),
    ready: ".preview-plain",
  },
  link: { props: item({ text: "https://example.com/articles/42?ref=clipboard", contentType: "link" }), ready: ".preview-plain" },
  "code-python": {
    props: item({
      text: 'def greet(name: str) -> str:\n    """Say hello."""\n    return f"Hello, {name}!"  # a comment\n\nprint(greet("world"))',
      contentType: "code",
      subType: "py",
    }),
    ready: 'pre[data-language="python"] .token',
  },
  "code-unknown": {
    props: item({ text: "++++++++[>++++[>++>+++<<-]>+<<-]>>.", contentType: "code", subType: "brainfuck" }),
    ready: "pre.preview-code--plain",
  },
  math: {
    props: item({ text: "\\int_0^1 x^2\\,dx = \\frac{1}{3}", contentType: "text", subType: "math" }),
    ready: ".katex-display",
  },
  markdown: { props: item({ text: MARKDOWN }), ready: ".preview-markdown .katex-display" },
  "bare-formula": { props: item({ text: "x^2 + y^2 = z^2" }), ready: ".katex-display" },
  image: {
    props: item({
      image: "asset:shot",
      contentType: "image",
      subType: "screenshot",
      ocr: [{ text: "Text read from the screenshot" }],
      description: "A blue square with a label.",
    }),
    images: { shot: "screenshot" },
    ready: "img.preview-screenshot",
  },
  loading: { props: item({ text: "not yet", loading: true }), ready: ".preview-placeholders" },
  files: {
    props: item({
      contentType: "files",
      files: [
        file("holiday.png", "image/png", 2500),
        file("report-with-a-very-long-name-that-does-not-fit-the-row.pdf", "application/pdf", 999_999),
        file("data.csv", "text/csv", 12_000),
        file("archive.tar.gz", "application/gzip", 3_400_000),
        file("notes.txt", "text/plain", 120),
        file("script.sh", "application/x-sh", 800),
        file("movie.mp4", "video/mp4", 1_200_000_000),
        file("song.ogg", "audio/ogg", 4_000_000),
        file("blob.bin", "application/octet-stream", 0),
        file("extra-1.txt", "text/plain", 1),
        file("extra-2.txt", "text/plain", 1),
      ],
    }),
    images: { holiday_png: "thumbnail" },
    ready: "img.preview-file-thumbnail",
  },
  "rich-html": {
    props: item({
      contentType: "rich_content",
      subType: "html",
      showRichStatus: true,
      richContent: snapshot([
        {
          formats: captured("public.html", "public.utf8-plain-text"),
          text: "Quarterly figures",
          html:
            '<h2 style="color: #1f6feb; font-size: 60px">Quarterly figures</h2>' +
            '<p style="font-weight: bold; color: red">Bold, not red, not huge.</p>' +
            '<p>An inline chart: <img src="tessaron-asset:chart" alt="chart"> and one the item lacks: <img src="tessaron-asset:elsewhere"></p>' +
            '<table><thead><tr><th>Quarter</th><th>Sales</th></tr></thead><tbody><tr><td>Q1</td><td colspan="1">10</td></tr><tr><td>Q2</td><td>12</td></tr></tbody></table>' +
            '<p><a href="https://example.com/report" target="_blank">The full report</a> · <a href="javascript:alert(1)">not a link</a></p>',
          images: ["chart", "extra"],
        },
      ]),
    }),
    images: { chart: "chart", extra: "extra preview" },
    ready: '.preview-html img[alt="chart"]',
  },
  "rich-html-page-colours": {
    props: item({
      contentType: "rich_content",
      subType: "html",
      richContent: snapshot([
        {
          formats: captured("public.html", "public.utf8-plain-text"),
          text: "Black text copied from a white page",
          html:
            '<p style="color: #000000">Black text copied from a white page</p>' +
            "<p>Text with no colour of its own</p>" +
            '<p style="color: #ffffff; background-color: #1f6feb">White on its own blue</p>' +
            '<p style="color: rgb(87, 96, 106)">A grey caption</p>',
        },
      ]),
    }),
    ready: ".preview-html p",
  },
  // Chromium's copies as a row draws them, kept to the row's lines.
  "chromium-heading-table": {
    props: item({
      contentType: "rich_content",
      subType: "html",
      clamped: true,
      richContent: snapshot([
        {
          formats: captured("text/html", "text/plain"),
          text: "Quarterly figures\nRegion\tQ1\tQ2\nNorth\t1,204\t1,388",
          html: CHROMIUM_HEADING_TABLE,
        },
      ]),
    }),
    ready: ".preview-html table",
  },
  "chromium-copy-image": {
    props: item({
      contentType: "rich_content",
      subType: "html",
      clamped: true,
      richContent: snapshot([{ formats: captured("text/html", "image/png"), html: CHROMIUM_COPY_IMAGE, images: ["picture"] }]),
    }),
    images: { picture: "copied picture" },
    ready: ".preview-images img",
  },
  "rich-table": {
    props: item({
      contentType: "rich_content",
      subType: "tsv-table",
      showRichStatus: true,
      richContent: snapshot([
        {
          formats: [...captured("public.utf8-plain-text", "com.microsoft.excel.xls"), { type: "public.tiff", status: "too_large", assetId: null }],
          text: "Name\tQty\nApples\t3\nPears\t",
          structure: { kind: "table", tables: [{ rows: [["Name", "Qty"], ["Apples", "3"], ["Pears", ""]] }] },
        },
      ]),
    }),
    ready: ".preview-table",
  },
  "rich-scene": {
    props: item({
      contentType: "rich_content",
      subType: "excalidraw",
      richContent: snapshot([
        {
          formats: captured("excalidraw/clipboard"),
          text: '{"type": "excalidraw/clipboard"}',
          images: ["scene"],
          structure: {
            kind: "excalidraw",
            elements: [{ type: "rectangle" }, { type: "text", text: "Hello" }, { type: "arrow" }, { type: "rectangle" }],
          },
        },
      ]),
    }),
    images: { scene: "scene" },
    ready: ".preview-scene img",
  },
  "rich-word": {
    props: item({
      contentType: "rich_content",
      subType: "office-word",
      richContent: snapshot([
        {
          formats: captured("com.microsoft.word.doc", "public.html", "public.rtf"),
          text: "Minutes",
          html: "<p><b>Minutes</b> of the meeting, <i>in brief</i>.</p><ul><li>Budget</li><li>Plans</li></ul>",
        },
      ]),
    }),
    ready: ".preview-caption",
  },
  "rich-edited": {
    props: item({
      text: "The text was edited after the copy",
      contentType: "rich_content",
      richContent: snapshot([{ html: "<p>old</p>", images: ["one"] }, { images: ["one", "two"] }], true),
    }),
    images: { one: "first", two: "second" },
    ready: ".preview-images img + img",
  },
  "rich-fallback": {
    props: item({
      contentType: "rich_content",
      richContent: snapshot([{ formats: captured("com.figma.clipboard", "public.rtf") }, { formats: captured("com.apple.custom") }]),
    }),
    ready: ".preview-format-types",
  },
};

/** Raw HTML that would run script if it were ever rendered as markup. */
export const RAW_HTML =
  'Copied markup: <img src="x-onerror-probe" onerror="window.__ran = (window.__ran || 0) + 1"> ' +
  "<script>window.__ran = (window.__ran || 0) + 1</script> " +
  '<svg onload="window.__ran = (window.__ran || 0) + 1"></svg> ' +
  '<iframe srcdoc="<script>parent.__ran = 1</script>"></iframe> ' +
  '<a href="javascript:window.__ran = 1">click</a> <b onmouseover="window.__ran = 1">bold</b> *end*';

/** The raw-HTML text in every view that may show a copied text. */
export const RAW_HTML_FIXTURES: Record<string, Fixture> = {
  "raw-markdown": { props: item({ text: RAW_HTML }), ready: ".preview-markdown em" },
  "raw-markdown-block": { props: item({ text: `${RAW_HTML.replaceAll("> ", ">\n\n")}\n\n*end*` }), ready: ".preview-markdown em" },
  "raw-plain": { props: item({ text: RAW_HTML, contentType: "text" }), ready: ".preview-plain" },
  "raw-code": { props: item({ text: RAW_HTML, contentType: "code", subType: "html" }), ready: 'pre[data-language="markup"] .token' },
  "raw-rich": {
    props: item({
      contentType: "rich_content",
      richContent: snapshot([{ formats: captured("public.html"), html: RAW_HTML, text: "Copied markup" }]),
    }),
    ready: ".preview-html",
  },
  "raw-rich-attribute": {
    props: item({
      contentType: "rich_content",
      richContent: snapshot([
        {
          formats: captured("public.html"),
          html:
            "<p>Copied markup with an image whose text names an asset:</p>" +
            `<img alt="a src='tessaron-asset:probe' src=x-onerror-probe onerror=window.__ran=1//">`,
          text: "Copied markup",
          images: ["probe"],
        },
      ]),
    }),
    images: { probe: "probe" },
    ready: ".preview-images img",
  },
};

/** Deterministic markdown of about `bytes` characters: headings, paragraphs, lists, tables, code and math. */
export function largeMarkdown(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let n = 1; size < bytes; n++) {
    const section =
      `## Section ${n}\n\n` +
      `Paragraph ${n} has **bold** and *italic* words, \`code\`, a [link](https://example.com/${n}) and $x_${n}^2$.\n` +
      `It continues on a second line so that it wraps in the panel like real notes do.\n\n` +
      `- item ${n}.1\n- item ${n}.2 with ~~struck~~ text\n- [ ] task ${n}\n\n` +
      `| key | value |\n|-----|-------|\n| a${n} | ${n * 3} |\n| b${n} | ${n * 7} |\n\n` +
      "```\n" + `const value${n} = ${n};\n` + "```\n\n";
    parts.push(section);
    size += section.length;
  }
  return parts.join("").slice(0, bytes);
}

/** Deterministic captured HTML of about `bytes` characters, as a web page's selection would give it. */
export function largeHtml(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let n = 1; size < bytes; n++) {
    const block =
      `<div class="row" id="r${n}" data-n="${n}"><h3 style="font-weight: 700; color: #333333">Heading ${n}</h3>` +
      `<p style="font-size: 14px; line-height: 1.5; color: rgb(20, 20, 20)">Text of block ${n} with <b>bold</b>, <i>italic</i>, ` +
      `<span style="background-color: #ffff00">marked</span> and <a href="https://example.com/${n}" target="_blank">a link</a>.</p>` +
      `<table><tbody><tr><td>${n}</td><td colspan="2">${n * 2}</td></tr></tbody></table>` +
      `<script>track(${n})</script><img src="https://tracker.example/${n}.gif" onerror="x()"></div>`;
    parts.push(block);
    size += block.length;
  }
  return parts.join("");
}

/**
 * Where a drawn text's view has come to rest: the markdown or HTML drawn
 * whole, a formula typeset or failed, or the text left unrendered, all of it
 * drawn.
 */
export const FINAL_VIEW = ".preview-markdown:not([aria-busy]), .preview-html, div.preview-math, code.preview-math--error, [data-unrendered]:not([aria-busy])";

/**
 * Markdown texts whose parse grows far faster than their size (unclosed
 * emphasis, deep quote nesting, unclosed link labels), by name.
 */
export const HOSTILE_MARKDOWN = {
  emphasis: "*a".repeat(50_000),
  "nested-quotes": ">".repeat(20 * 1024),
  brackets: "[".repeat(50_000),
} as const;

export type HostileMarkdown = keyof typeof HOSTILE_MARKDOWN;

/** A hostile text as a markdown item. */
export function hostileProps(name: HostileMarkdown): ItemPreviewProps {
  return item({ itemId: `hostile_${name.replace(/\W/g, "_")}`, text: HOSTILE_MARKDOWN[name], contentType: "text", subType: "markdown" });
}

/** A math item of fractions nested `depth` deep in their numerators. */
export function fractionsProps(depth: number): ItemPreviewProps {
  return item({ itemId: `math_${depth}`, text: nestedFractions(depth), contentType: "text", subType: "math" });
}

/** A markdown item of one paragraph of 20,000 links. */
export const linksProps = (): ItemPreviewProps => item({ itemId: "links_20000", text: manyLinks(20_000), contentType: "text", subType: "markdown" });

/** The math items of nested fractions the benchmark draws, by name. */
export const MATH_ITEMS = FRACTION_DEPTHS.map((depth) => `math-${depth}` as const);

/**
 * The large items the benchmark draws: 500 KB of markdown, 50 KB of it, 1 MB
 * of captured HTML, the math items and 20,000 links in markdown.
 */
export type LargeItem = "markdown" | "markdown-50k" | "html" | "links" | `math-${number}`;

export function benchmarkProps(kind: LargeItem): ItemPreviewProps {
  if (kind.startsWith("math-")) return fractionsProps(Number(kind.slice("math-".length)));
  if (kind === "links") return linksProps();
  if (kind === "markdown") return item({ itemId: "bench_markdown", text: largeMarkdown(500 * 1024) });
  if (kind === "markdown-50k") return item({ itemId: "bench_markdown_50k", text: largeMarkdown(50 * 1024) });
  const html = largeHtml(1024 * 1024);
  return item({
    itemId: "bench_html",
    contentType: "rich_content",
    richContent: snapshot([{ formats: captured("public.html"), html, text: "Large page selection" }]),
  });
}
