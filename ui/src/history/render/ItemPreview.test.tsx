// The preview component in the DOM: the view it picks for each item shape,
// the file list, the rich views, the image rule and the lazily loaded
// markdown, formula and code views.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { nestedFractions } from "../../../test/heavy-texts.mjs";
import { createAssetLayer, type AssetLayer } from "../../host/asset-layer";
import { createFakeHost } from "../../testing/fake-host";
import type { ItemFile, RichClipboardContent } from "../../host/item-records";
import { ItemPreview, itemImageSource, textView, type ItemPreviewProps } from "./ItemPreview";
import { PreviewAssetsContext } from "./preview-assets";

const ITEM = "item_1";

function setup() {
  const fake = createFakeHost();
  let made = 0;
  const revoked: string[] = [];
  const layer = createAssetLayer({
    localAssets: fake.host.localAssets!,
    createObjectURL: () => `blob:preview/${++made}`,
    revokeObjectURL: (url) => revoked.push(url),
  });
  const keep = (assetId: string, bytes = 4) => fake.assets.set(`${ITEM}/${assetId}`, new Blob([new Uint8Array(bytes)]));
  return { fake, layer, keep, revoked };
}

function show(props: Partial<ItemPreviewProps>, layer: AssetLayer = setup().layer) {
  const full: ItemPreviewProps = {
    itemId: ITEM,
    text: null,
    image: null,
    richContent: null,
    files: null,
    contentType: null,
    subType: null,
    ...props,
  };
  return render(
    <PreviewAssetsContext.Provider value={layer}>
      <ItemPreview {...full} />
    </PreviewAssetsContext.Provider>,
  );
}

function snapshot(items: Array<Partial<RichClipboardContent["items"][number]>>, textEdited = false): RichClipboardContent {
  return {
    version: 1,
    platform: "portable",
    textEdited,
    assets: [],
    items: items.map((item) => ({ formats: [], text: null, html: null, images: [], structure: null, ...item })),
  };
}

describe("textView", () => {
  it.each([
    ["https://example.com", "code", "py", "link"],
    ["https://example.com and words", null, null, "link"],
    ["http://example.com", "link", null, "markdown"],
    ["print(1)", "code", "py", "code"],
    ["print(1)", "code", null, "code"],
    ["x^2", "text", "math", "math"],
    ["words", "text", null, "plain"],
    ["words", "text", "email", "plain"],
    ["# words", "text", "markdown", "markdown"],
    ["# words", null, null, "markdown"],
    ["# words", "link", null, "markdown"],
    ["# words", "rich_content", null, "markdown"],
  ] as const)("%j of type %s/%s shows as %s", (text, contentType, subType, view) => {
    expect(textView(text, contentType, subType)).toBe(view);
  });
});

describe("itemImageSource", () => {
  it.each([
    ["asset:shot_1", { assetId: "shot_1" }],
    ["https://cdn.example.com/a.png", { url: "https://cdn.example.com/a.png" }],
    ["HTTPS://CDN.EXAMPLE.COM/A.PNG", { url: "HTTPS://CDN.EXAMPLE.COM/A.PNG" }],
    ["http://cdn.example.com/a.png", null],
    ["javascript:alert('https')", null],
    ["data:image/png;base64,https", null],
    ["file:///tmp/https.png", null],
    ["blob:https://x/1", null],
    ["not https at all", null],
    ["asset:", null],
    ["asset:a.png", null],
    [`asset:${"a".repeat(65)}`, null],
  ])("%j → %j", (image, source) => {
    expect(itemImageSource(image)).toEqual(source);
  });
});

describe("the view it picks", () => {
  it("shows only the file list for an item with files", () => {
    show({ text: "words", image: "https://x.example/a.png", files: [file("a.txt", "text/plain", 10)], contentType: "files" });
    expect(screen.getByRole("list", { name: "Files" })).toBeInTheDocument();
    expect(screen.queryByText("words")).toBeNull();
    expect(screen.queryByRole("img")).toBeNull();
  });

  it("shows three placeholder bars and no text while loading", () => {
    const { container } = show({ text: "words", loading: true });
    expect(container.querySelectorAll(".preview-placeholder")).toHaveLength(3);
    expect(screen.queryByText("words")).toBeNull();
  });

  it("says when a files item has lost its file details", () => {
    show({ contentType: "files" });
    expect(screen.getByText("File details are unavailable for this item")).toBeInTheDocument();
  });

  it("keeps a plain text's spaces and line breaks", () => {
    const { container } = show({ text: "a  b\n c", contentType: "text" });
    expect(container.querySelector(".preview-plain")!.textContent).toBe("a  b\n c");
  });

  it("shows a link item's text", () => {
    show({ text: "https://example.com/page", contentType: "link" });
    expect(screen.getByText("https://example.com/page")).toBeInTheDocument();
  });

  it("adds the OCR texts and the description as collapsed sections", () => {
    const { container } = show({
      image: "https://x.example/a.png",
      ocr: [{ text: "read text" }, { text: null }, { text: "" }],
      description: "a cat",
    });
    const sections = container.querySelectorAll("details");
    expect([...sections].map((section) => section.querySelector("summary")!.textContent)).toEqual(["OCR", "Description"]);
    expect(sections[0]).not.toHaveAttribute("open");
    expect(within(sections[0] as HTMLElement).getByText("read text")).toBeInTheDocument();
  });
});

describe("the item image", () => {
  it("shows an https image as it is, at most 16rem wide", () => {
    show({ image: "https://cdn.example.com/a.png" });
    const image = screen.getByRole("img", { name: "screenshot" });
    expect(image).toHaveAttribute("src", "https://cdn.example.com/a.png");
    expect(image).toHaveClass("preview-screenshot");
  });

  it.each(["http://cdn.example.com/a.png", "javascript:alert('https')", "data:image/png;base64,https"])(
    "shows no image for %j",
    (image) => {
      show({ image });
      expect(screen.queryByRole("img")).toBeNull();
    },
  );

  it("shows an asset image through its preview URL", async () => {
    const { layer, keep } = setup();
    keep("shot");
    show({ image: "asset:shot" }, layer);
    expect(await screen.findByRole("img", { name: "screenshot" })).toHaveAttribute("src", "blob:preview/1");
  });

  it("logs an asset image that cannot be read and shows none", async () => {
    const { fake, layer } = setup();
    fake.fail("localAssets.get", new Error("disk gone"));
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    show({ image: "asset:shot" }, layer);
    await waitFor(() => expect(log).toHaveBeenCalledWith("Screenshot preview could not be loaded:", expect.any(Error)));
    expect(screen.queryByRole("img")).toBeNull();
  });

  it("releases the item's preview URLs when it goes away", async () => {
    const { layer, keep, revoked } = setup();
    keep("shot");
    const view = show({ image: "asset:shot" }, layer);
    await screen.findByRole("img");
    view.unmount();
    expect(revoked).toEqual(["blob:preview/1"]);
  });
});

function file(name: string, mimeType: string, byteLength: number, assetId = name.replace(/\W/g, "_")): ItemFile {
  return { name, mimeType, byteLength, assetId };
}

describe("the file list", () => {
  it("lists eight of eleven files, the count of the rest and the summary", () => {
    const files = Array.from({ length: 11 }, (_, i) => file(`file-${i}.txt`, "text/plain", 1000));
    show({ files, contentType: "files" });
    expect(screen.getByText("11 files · 11 KB")).toBeInTheDocument();
    expect(within(screen.getByRole("list", { name: "Files" })).getAllByRole("listitem")).toHaveLength(8);
    expect(screen.getByText("+3 more")).toBeInTheDocument();
  });

  it("names one file in the singular and gives each its kind, size and full name", () => {
    const { container } = show({ files: [file("a-very-long-report-name.pdf", "application/pdf", 2500)] });
    expect(screen.getByText("1 file · 2.5 KB")).toBeInTheDocument();
    expect(screen.getByText("a-very-long-report-name.pdf")).toHaveAttribute("title", "a-very-long-report-name.pdf");
    expect(container.querySelector("[data-kind]")).toHaveAttribute("data-kind", "pdf");
    expect(screen.queryByText(/more/)).toBeNull();
  });

  it("shows a thumbnail of the first small image once its URL resolves", async () => {
    const { layer, keep } = setup();
    keep("b_png");
    show({ files: [file("a.txt", "text/plain", 5), file("b.png", "image/png", 5), file("c.png", "image/png", 5)] }, layer);
    expect(await screen.findByRole("img", { name: "Preview of b.png" })).toHaveAttribute("src", "blob:preview/1");
  });

  it("shows no thumbnail when the image is not on the device", async () => {
    const { fake, layer } = setup();
    show({ files: [file("b.png", "image/png", 5)] }, layer);
    await waitFor(() => expect(fake.callsTo("localAssets.get")).toHaveLength(1));
    await act(() => Promise.resolve());
    expect(screen.queryByRole("img")).toBeNull();
  });
});

describe("the rich view", () => {
  it.each([
    [false, null],
    [true, "Original formats preserved"],
  ])("with the status line asked for: %s", (showRichStatus, text) => {
    const { container } = show({ richContent: snapshot([{ text: "x", formats: [{ type: "public.html", status: "captured", assetId: "a" }] }]), showRichStatus });
    expect(container.querySelector(".preview-status")?.textContent ?? null).toBe(text);
  });

  it("says that some formats are unavailable", () => {
    show({
      showRichStatus: true,
      richContent: snapshot([{ text: "x", formats: [{ type: "public.tiff", status: "too_large", assetId: null }] }]),
    });
    expect(screen.getByText("Some formats unavailable")).toBeInTheDocument();
  });

  it("draws sanitised HTML with the item's images and a notice for an asset it does not list", async () => {
    const { layer, keep } = setup();
    keep("p1");
    const { container } = show(
      {
        richContent: snapshot([
          {
            html: '<p onclick="alert(1)">Hello <img src="tessaron-asset:p1" alt="one"><img src="tessaron-asset:other"></p><script>alert(2)</script>',
            text: "Hello",
            images: ["p1"],
          },
        ]),
      },
      layer,
    );
    expect(await screen.findByRole("img", { name: "one" })).toHaveAttribute("src", "blob:preview/1");
    expect(screen.getByText("Image preview unavailable")).toBeInTheDocument();
    expect(container.querySelector("script, [onclick]")).toBeNull();
    // The consumed image is not repeated below the HTML.
    expect(screen.getAllByRole("img")).toHaveLength(1);
  });

  it("stops a click on a link inside captured HTML", () => {
    show({ richContent: snapshot([{ html: '<p><a href="https://example.com">go</a></p>' }]) });
    const link = screen.getByRole("link", { name: "go" });
    expect(link).toHaveAttribute("rel", "noreferrer");
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    const outside = vi.fn();
    document.addEventListener("click", outside);
    link.dispatchEvent(event);
    document.removeEventListener("click", outside);
    expect(event.defaultPrevented).toBe(true);
    expect(outside).not.toHaveBeenCalled();
  });

  it("draws a table structure as a grid, an empty cell as a no-break space", () => {
    const { container } = show({
      richContent: snapshot([{ text: "a\t\nb\tc", structure: { kind: "table", tables: [{ rows: [["a", ""], ["b", "c"]] }] } }]),
    });
    const cells = [...container.querySelectorAll(".preview-table td")].map((cell) => cell.textContent);
    expect(cells).toEqual(["a", "\u00a0", "b", "c"]);
  });

  it("draws a drawing scene with its counts, its elements and its images", async () => {
    const { layer, keep } = setup();
    keep("s1");
    const { container } = show(
      {
        richContent: snapshot([
          {
            text: "scene",
            formats: [{ type: "excalidraw/clipboard", status: "captured", assetId: "n" }],
            images: ["s1"],
            structure: {
              kind: "excalidraw",
              elements: [{ type: "rectangle" }, { type: "text", text: "Hello" }, { type: "rectangle", text: "" }, { text: "x" }],
            },
          },
        ]),
      },
      layer,
    );
    expect(screen.getByText("Structured preview — not a pixel-exact rendering")).toBeInTheDocument();
    expect(screen.getByText("rectangle: 2 · text: 1 · unknown: 1")).toBeInTheDocument();
    expect([...container.querySelectorAll(".preview-scene-elements li")].map((li) => li.textContent)).toEqual([
      "rectangle",
      "text: Hello",
      "rectangle",
      "unknown: x",
    ]);
    expect(await within(container.querySelector(".preview-scene") as HTMLElement).findByRole("img", { name: "Item preview" })).toBeInTheDocument();
  });

  it("says a scene without elements has none", () => {
    show({ richContent: snapshot([{ text: "s", formats: [{ type: "excalidraw", status: "captured", assetId: "n" }], structure: { kind: "excalidraw", elements: [] } }]) });
    expect(screen.getByText("No elements")).toBeInTheDocument();
  });

  it("adds the source captions after the main view", () => {
    const { container } = show({
      richContent: snapshot([{ html: "<p>cell</p>", formats: [{ type: "com.microsoft.word.doc", status: "captured", assetId: "w" }] }]),
    });
    const texts = [...container.querySelectorAll(".preview-rich-item > *")].map((node) => node.textContent);
    expect(texts).toEqual(["cell", "Source: Microsoft Word selection"]);
  });

  it("shows an edited snapshot's text and every preview image once", async () => {
    const { layer, keep } = setup();
    keep("p1");
    keep("p2");
    show(
      {
        text: "edited text",
        richContent: snapshot([{ html: "<b>old</b>", images: ["p1", "p2"] }, { images: ["p1", "missing"] }], true),
      },
      layer,
    );
    expect(screen.getByText("edited text")).toBeInTheDocument();
    expect(screen.queryByText("old")).toBeNull();
    await waitFor(() => expect(screen.getAllByRole("img", { name: "Item preview" })).toHaveLength(2));
  });

  it("says the preview is unavailable for an edited snapshot without text", () => {
    show({ text: "", richContent: snapshot([{ html: "<b>x</b>" }], true) });
    expect(screen.getByText("Native content preserved; preview unavailable")).toBeInTheDocument();
  });

  it("falls back to the list of formats and the captions when nothing can be drawn", () => {
    const { container } = show({
      richContent: snapshot([
        { formats: [{ type: "com.microsoft.word.doc", status: "captured", assetId: "w" }, { type: "public.rtf", status: "captured", assetId: "r" }] },
        { formats: [{ type: "public.rtf", status: "captured", assetId: "r2" }] },
      ]),
    });
    expect(screen.getByText("Native content preserved; preview unavailable")).toBeInTheDocument();
    expect([...container.querySelectorAll(".preview-format-types li")].map((li) => li.textContent)).toEqual([
      "com.microsoft.word.doc",
      "public.rtf",
    ]);
    expect(screen.getByText("Source: Microsoft Word selection")).toBeInTheDocument();
  });
});

// The first use of a renderer loads its module.
const LOADED = { timeout: 15_000 };
vi.setConfig({ testTimeout: 20_000 });

describe("the lazily loaded views", () => {
  it("renders markdown with the GitHub extensions", async () => {
    const text = "# Title\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ and - [x] done\n\nhttps://example.com";
    const { container } = show({ text });
    expect(await screen.findByRole("heading", { name: "Title" }, LOADED)).toBeInTheDocument();
    expect(container.querySelector("table td")?.textContent).toBe("1");
    expect(container.querySelector("del")?.textContent).toBe("gone");
    expect(screen.getByRole("link", { name: "https://example.com" })).toHaveAttribute("href", "https://example.com");
  });

  it("names a task's checkbox by the task's own text, in a tight list and in a loose one", async () => {
    const text = "- [x] Ship *it*\n  - [ ] nested step\n\n---\n\n- [ ] First loose\n\n- [x] Second loose";
    show({ text });
    const boxes = await screen.findAllByRole("checkbox", {}, LOADED);
    expect(boxes.map((box) => [box.getAttribute("aria-label"), (box as HTMLInputElement).checked])).toEqual([
      ["Ship it", true],
      ["nested step", false],
      ["First loose", false],
      ["Second loose", true],
    ]);
  });

  it.each([
    ["an image with an event handler", '<img src=x onerror="window.__ran = 1">', "img"],
    ["a script", "<script>window.__ran = 1</script>", "script"],
    ["a frame", '<iframe srcdoc="<script>parent.__ran = 1</script>"></iframe>', "iframe"],
    ["a link to script", '<a href="javascript:window.__ran = 1">click</a>', "a"],
    ["an inline handler", '<b onmouseover="window.__ran = 1">bold</b>', "b"],
  ])("shows raw HTML in markdown as its text, never as markup: %s", async (_name, html, tag) => {
    const { container } = show({ text: `Before\n\n${html}\n\nafter *emphasis*` });
    await waitFor(() => expect(container.querySelector("em")).not.toBeNull(), LOADED);
    expect(container.querySelector(`.preview-markdown ${tag}`)).toBeNull();
    expect(container.querySelector(".preview-markdown")!.textContent).toContain(html);
    expect((window as { __ran?: unknown }).__ran).toBeUndefined();
  });

  it("draws as text a markdown link the browser cannot open (a script, a mail or a relative address); a web one stays a link", async () => {
    const { container } = show({ text: "[bad](javascript:alert(1)) [mail](mailto:a@b.example) [rel](/settings) [web](https://example.com/a)" });
    await waitFor(() => expect(container.querySelector(".preview-markdown a")).not.toBeNull(), LOADED);
    const links = [...container.querySelectorAll(".preview-markdown a")];
    expect(links.map((link) => [link.textContent, link.getAttribute("href")])).toEqual([["web", "https://example.com/a"]]);
    const texts = [...container.querySelectorAll(".preview-markdown .content-link-text")];
    expect(texts.map((text) => text.textContent)).toEqual(["bad", "mail", "rel"]);
  });

  it("keeps only data and relative images in markdown", async () => {
    const { container } = show({
      text: "![remote](https://tracker.example/p.png) ![local](images/a.png) ![inline](data:image/png;base64,iVBORw0KGgo=) ![spaced](a%20b.png)\n\n*done*",
    });
    await waitFor(() => expect(container.querySelector("em")).not.toBeNull(), LOADED);
    expect([...container.querySelectorAll("img")].map((image) => image.getAttribute("alt"))).toEqual(["local", "inline"]);
  });

  it("typesets inline and block math and leaves a math fence as code", async () => {
    const { container } = show({ text: "Inline $a^2$ and $$b_1$$.\n\n$$\n\\frac{1}{2}\n$$\n\n```math\nc = d\n```" });
    await waitFor(() => expect(container.querySelectorAll(".katex")).toHaveLength(3), LOADED);
    expect(container.querySelectorAll(".katex-display")).toHaveLength(1);
    expect(container.querySelector("pre code")?.textContent).toBe("c = d\n");
  });

  it("typesets a formula that fails strict rendering leniently", async () => {
    const { container } = show({ text: "Unicode $é$ and broken $\\frac{1}$ math" });
    await waitFor(() => expect(container.querySelectorAll(".katex, .katex-error")).toHaveLength(2), LOADED);
    expect(container.querySelector(".preview-markdown")!.textContent).toContain("math");
  });

  it("renders a bare formula as one display formula", async () => {
    const { container } = show({ text: "x^2 + y^2 = z^2" });
    await waitFor(() => expect(container.querySelector(".katex-display")).not.toBeNull(), LOADED);
    expect(container.querySelector(".preview-markdown")).toBeNull();
  });

  it("renders a broken formula's error in place", async () => {
    const { container } = show({ text: "\\frac{1}{", contentType: "text", subType: "math" });
    await waitFor(() => expect(container.querySelector(".katex-error")).not.toBeNull(), LOADED);
  });

  it.each([
    ["a math item", { contentType: "text" as const, subType: "math" }],
    ["a bare formula", {}],
  ])("shows %s too costly to lay out as its source", async (_name, type) => {
    const { container } = show({ text: nestedFractions(20), ...type });
    await waitFor(() => expect(container.querySelector("code.preview-math--source[data-unrendered]")).not.toBeNull(), LOADED);
    expect(container.querySelector(".preview-math")!.textContent).toBe(nestedFractions(20));
    expect(container.querySelector(".katex")).toBeNull();
  });

  it("shows math in markdown too costly to lay out as its source, and typesets the rest", async () => {
    const text = `Inline $${nestedFractions(20)}$ and $a^2$.\n\n$$\n${nestedFractions(20)}\n$$\n\n$$\n${nestedFractions(5)}\n$$`;
    const { container } = show({ text });
    await waitFor(() => expect(container.querySelectorAll(".katex")).toHaveLength(2), LOADED);
    expect(container.querySelector(".katex-display")!.textContent).toContain("D5");
    const sources = [...container.querySelectorAll(".preview-markdown code.preview-math--source")];
    expect(sources.map((code) => [code.parentElement!.tagName, code.textContent])).toEqual([
      ["P", nestedFractions(20)],
      ["PRE", nestedFractions(20)],
    ]);
  });

  it("refuses TeX commands that reach outside the formula", async () => {
    const { container } = show({ text: "\\href{javascript:alert(1)}{x}", contentType: "text", subType: "math" });
    await waitFor(() => expect(container.querySelector(".katex, .katex-error")).not.toBeNull(), LOADED);
    expect(container.querySelector("a")).toBeNull();
  });

  it("highlights a code item of sub-type py as Python", async () => {
    const { container } = show({ text: "def f():\n    return 1", contentType: "code", subType: "py" });
    expect(container.querySelector("pre")?.textContent).toBe("def f():\n    return 1");
    await waitFor(() => expect(container.querySelector('pre[data-language="python"] .token.keyword')).not.toBeNull(), LOADED);
  });

  it.each([["brainfuck"], [null]])("shows code of language %j as plain preformatted text", (subType) => {
    const { container } = show({ text: "+++[>+<-]", contentType: "code", subType });
    const pre = container.querySelector("pre")!;
    expect(pre).toHaveClass("preview-code--plain");
    expect(pre.querySelector(".token")).toBeNull();
  });
});

