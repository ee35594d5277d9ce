// The HTML sanitiser case by case: each allowed and refused element,
// attribute, address and style declaration, and the links it marks.
import { afterEach, describe, expect, it, vi } from "vitest";
import { sanitizeHtml, sanitizeStyle } from "./sanitize";

describe("elements", () => {
  const kept = [
    "p", "div", "span", "h1", "h2", "h3", "h4", "h5", "h6", "b", "strong", "i", "em", "u", "s", "code", "pre",
    "blockquote",
  ];
  it.each(kept)("keeps <%s>", (tag) => {
    expect(sanitizeHtml(`<${tag}>x</${tag}>`)).toBe(`<${tag}>x</${tag}>`);
  });

  it.each([
    ["a list", "<ul><li>a</li></ul><ol><li>b</li></ol>"],
    ["a table with every section", "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>b</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table>"],
    ["a line break", "a<br>b"],
    ["an image without address", '<img alt="pic">'],
  ])("keeps %s", (_name, html) => {
    expect(sanitizeHtml(html)).toBe(html);
  });

  it.each([
    ["style", "<style>p { color: red }</style>"],
    ["script", "<script>alert(1)</script>"],
    ["form", '<form action="https://example.com"><p>inside</p><input name="q"></form>'],
    ["iframe", '<iframe src="https://example.com">inside</iframe>'],
    ["object", '<object data="x.swf"><p>inside</p></object>'],
    ["embed", '<embed src="x.swf">'],
    ["svg", '<svg><text>inside</text><script>alert(1)</script></svg>'],
    ["math", "<math><mi>inside</mi></math>"],
  ])("removes <%s> with its content", (_tag, html) => {
    expect(sanitizeHtml(`<p>before</p>${html}<p>after</p>`)).toBe("<p>before</p><p>after</p>");
  });

  it.each([
    ["section", "<section>kept text</section>", "kept text"],
    ["font", '<font color="red">kept text</font>', "kept text"],
    ["button", "<button>kept text</button>", "kept text"],
    ["article with a paragraph", "<article><p>kept</p></article>", "<p>kept</p>"],
  ])("unwraps <%s> and keeps its text", (_tag, html, expected) => {
    expect(sanitizeHtml(html)).toBe(expected);
  });

  it.each([
    ["an input", '<input value="x">'],
    ["a link element", '<link rel="stylesheet" href="https://example.com/a.css">'],
    ["a meta refresh", '<meta http-equiv="refresh" content="0;url=https://example.com">'],
    ["a base element", '<base href="https://example.com/">'],
  ])("drops %s", (_name, html) => {
    expect(sanitizeHtml(`${html}<p>x</p>`)).toBe("<p>x</p>");
  });
});

describe("attributes", () => {
  it.each([
    ["alt", '<img alt="a picture">', '<img alt="a picture">'],
    ["rowspan 1", '<table><tbody><tr><td rowspan="1">x</td></tr></tbody></table>', 'rowspan="1"'],
    ["colspan 999", '<table><tbody><tr><td colspan="999">x</td></tr></tbody></table>', 'colspan="999"'],
  ])("keeps %s", (_name, html, expected) => {
    expect(sanitizeHtml(html)).toContain(expected);
  });

  it.each([
    ["class", '<p class="big">x</p>'],
    ["id", '<p id="main">x</p>'],
    ["target", '<p target="_blank">x</p>'],
    ["srcset", '<p srcset="a.png 1x">x</p>'],
    ["a data attribute", '<p data-id="1">x</p>'],
    ["an aria attribute", '<p aria-label="x">x</p>'],
    ["title", '<p title="t">x</p>'],
    ["an event handler", '<p onclick="alert(1)">x</p>'],
    ["an empty style", '<p style="">x</p>'],
  ])("removes %s", (_name, html) => {
    expect(sanitizeHtml(html)).toBe("<p>x</p>");
  });

  it.each([
    ["0", false],
    ["1", true],
    ["12", true],
    ["999", true],
    ["1000", false],
    ["01", false],
    ["-1", false],
    ["2.5", false],
    ["two", false],
    ["", false],
  ])("a span count of %j is kept: %s", (count, kept) => {
    const html = sanitizeHtml(`<table><tbody><tr><td rowspan="${count}" colspan="${count}">x</td></tr></tbody></table>`);
    expect(html.includes("rowspan")).toBe(kept);
    expect(html.includes("colspan")).toBe(kept);
  });

  it("gives every link rel=noreferrer, replacing the one it had", () => {
    expect(sanitizeHtml('<a href="https://example.com" rel="opener" target="_blank">x</a>')).toBe(
      '<a href="https://example.com" rel="noreferrer">x</a>',
    );
    expect(sanitizeHtml("<a>no address</a>")).toBe('<a rel="noreferrer">no address</a>');
  });
});

describe("addresses", () => {
  it.each([
    ["https", "https://example.com/a?b=c", true],
    ["http", "http://example.com", true],
    ["mailto", "mailto:someone@example.com", true],
    ["upper-case scheme", "HTTPS://EXAMPLE.COM", true],
    ["padded with spaces", "  https://example.com  ", true],
    ["javascript", "javascript:alert(1)", false],
    ["javascript behind white space", " \tjavascript:alert(1)", false],
    ["javascript with an encoded colon", "javascript&#58;alert(1)", false],
    ["data", "data:text/html,<b>x</b>", false],
    ["vbscript", "vbscript:msgbox(1)", false],
    ["file", "file:///etc/passwd", false],
    ["tel", "tel:+15550100", false],
    ["a relative path", "/settings", false],
    ["a fragment", "#top", false],
    ["http without slashes", "http:example.com", false],
    ["an asset reference", "tessaron-asset:abc", false],
  ])("an href of %s is kept: %s", (_name, address, kept) => {
    const html = sanitizeHtml(`<a href="${address}">x</a>`);
    if (kept) expect(html).toBe(`<a href="${address.trim()}" rel="noreferrer">x</a>`);
    else expect(html).toBe('<a rel="noreferrer">x</a>');
  });

  it.each([
    ["an asset reference", "tessaron-asset:img_1-A", true],
    ["an asset reference of 64 characters", `tessaron-asset:${"a".repeat(64)}`, true],
    ["an asset reference of 65 characters", `tessaron-asset:${"a".repeat(65)}`, false],
    ["an empty asset id", "tessaron-asset:", false],
    ["an asset id with a dot", "tessaron-asset:a.png", false],
    ["an asset id with a slash", "tessaron-asset:a/b", false],
    ["https", "https://example.com/a.png", false],
    ["a data image", "data:image/png;base64,iVBORw0KGgo=", false],
    ["javascript", "javascript:alert(1)", false],
    ["a relative path", "a.png", false],
  ])("an image src of %s is kept: %s", (_name, address, kept) => {
    const html = sanitizeHtml(`<img src="${address}" alt="a">`);
    expect(html).toBe(kept ? `<img src="${address}" alt="a">` : '<img alt="a">');
  });
});

describe("style grammar", () => {
  it.each([
    ["font-weight: bold", "font-weight: bold"],
    ["font-weight: normal", "font-weight: normal"],
    ["font-weight: 100", "font-weight: 100"],
    ["font-weight: 900", "font-weight: 900"],
    ["font-style: italic", "font-style: italic"],
    ["font-style: normal", "font-style: normal"],
    ["text-decoration: underline", "text-decoration: underline"],
    ["text-decoration: line-through", "text-decoration: line-through"],
    ["text-decoration: none", "text-decoration: none"],
    ["text-align: left", "text-align: left"],
    ["text-align: center", "text-align: center"],
    ["text-align: right", "text-align: right"],
    ["text-align: justify", "text-align: justify"],
    ["color: #abc", "color: #abc"],
    ["color: #AABBCCDD", "color: #aabbccdd"],
    ["color: rgb(1, 22, 255)", "color: rgb(1, 22, 255)"],
    ["color: rgba(1,2,3,0.5)", "color: rgba(1,2,3,0.5)"],
    ["color: rgba(1, 2, 3, .25)", "color: rgba(1, 2, 3, .25)"],
    ["color: rgb(1, 2, 3, 1)", "color: rgb(1, 2, 3, 1)"],
    ["color: rgba(1, 2, 3, 0)", "color: rgba(1, 2, 3, 0)"],
    ["background-color: #123456", "background-color: #123456"],
    ["font-size: 8px", "font-size: 8px"],
    ["font-size: 48pt", "font-size: 48pt"],
    ["font-size: 10.5pt", "font-size: 10.5pt"],
    ["  FONT-WEIGHT :  BOLD  ", "font-weight: bold"],
  ])("keeps %j as %j", (style, expected) => {
    expect(sanitizeStyle(style)).toBe(expected);
  });

  it.each([
    ["a named colour", "color: red"],
    ["a two-digit hex colour", "color: #ab"],
    ["a nine-digit hex colour", "color: #123456789"],
    ["a four-digit channel", "color: rgb(1000, 0, 0)"],
    ["an alpha above one", "color: rgba(1, 2, 3, 2)"],
    ["a percentage channel", "color: rgb(10%, 0%, 0%)"],
    ["hsl", "color: hsl(0, 50%, 50%)"],
    ["an expression", "color: expression(alert(1))"],
    ["a font size below 8", "font-size: 7px"],
    ["a font size above 48", "font-size: 60px"],
    ["a font size in em", "font-size: 2em"],
    ["a font weight of 150", "font-weight: 150"],
    ["a font weight of bolder", "font-weight: bolder"],
    ["oblique", "font-style: oblique"],
    ["overline", "text-decoration: overline"],
    ["start alignment", "text-align: start"],
    ["an important flag", "font-weight: bold !important"],
    ["a background image", "background-image: url(https://example.com/a.png)"],
    ["a background shorthand", "background: url(javascript:alert(1))"],
    ["position", "position: fixed"],
    ["a declaration without a colon", "font-weight bold"],
  ])("refuses %s", (_name, style) => {
    expect(sanitizeStyle(style)).toBe("");
  });

  it("keeps only the allowed declarations of a style, joined by '; '", () => {
    expect(sanitizeHtml('<span style="color: red; font-size: 60px; font-weight: bold">x</span>')).toBe(
      '<span style="font-weight: bold">x</span>',
    );
    expect(sanitizeHtml('<p style="text-align:center;color:#fff;position:absolute">x</p>')).toBe(
      '<p style="text-align: center; color: #fff">x</p>',
    );
  });

  it("drops a style attribute that keeps nothing", () => {
    expect(sanitizeHtml('<span style="position: fixed; top: 0">x</span>')).toBe("<span>x</span>");
  });
});

describe("without a DOM", () => {
  afterEach(() => vi.resetModules());

  it("answers an empty text, never the HTML unsanitised", async () => {
    vi.resetModules();
    vi.stubGlobal("window", {});
    const { sanitizeHtml: fresh } = await import("./sanitize");
    const answer = fresh("<p onclick='x()'>x</p>");
    vi.unstubAllGlobals();
    expect(answer).toBe("");
  });
});
