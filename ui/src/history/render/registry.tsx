// The native-format handlers of the rich view, in registry order: each says
// whether it matches a snapshot item and, for some, draws it (a main view,
// or a supplementary caption naming where the copy came from).
import type { ReactNode } from "react";
import { formatMessage } from "../../shared/catalogue";
import { isExcalidrawType } from "../../items/item-type";
import type { RichClipboardContent } from "../../host/item-records";
import { clampedTables, clampedText } from "./clamp";
import { inlineAssetImages } from "./html-images";
import { clipboardMessages } from "./messages";
import type { ResolvedUrls } from "./preview-assets";
import { readScene, readTables } from "./structures";
import { PlainText } from "./plain-text";
import { SceneView, SnapshotHtml, TablesView } from "./rich-parts";

export type RichItem = RichClipboardContent["items"][number];

export interface RenderContext {
  item: RichItem;
  /** The item's HTML after the sanitiser, or null without HTML. */
  sanitizedHtml: string | null;
  urls: ResolvedUrls;
  /** A row's preview: views draw only what fills its lines. */
  clamped?: boolean;
  /** The sanitised HTML is only the start of the item's. */
  htmlCut?: boolean;
}

export interface Rendered {
  node: ReactNode;
  /** Images the view shows inline. */
  consumedAssetIds?: readonly string[];
  /** The view shows the item's images itself. */
  embedsImages?: boolean;
  /** A caption beside the main view rather than the main view. */
  supplementary?: boolean;
  /** The view was drawn cut short: the content goes on past it. */
  cut?: boolean;
  /** The view is drawn on a sheet of its own (captured HTML). */
  sheet?: boolean;
}

export interface FormatHandler {
  id: string;
  dependsOn: string | null;
  matches(item: RichItem): boolean;
  render?(context: RenderContext): Rendered | null;
}

const types = (item: RichItem) => item.formats.map((format) => format.type.toLowerCase());
const hasText = (item: RichItem) => typeof item.text === "string" && item.text !== "";
const hasHtml = (item: RichItem) => typeof item.html === "string" && item.html !== "";
const EXCALIDRAW_HEAD = /"type"\s*:\s*"excalidraw\/clipboard"/;
const caption = (key: keyof typeof clipboardMessages.messages): Rendered => ({
  node: <p className="preview-caption">{formatMessage(clipboardMessages, key)}</p>,
  supplementary: true,
});

export const FORMAT_HANDLERS: readonly FormatHandler[] = [
  {
    id: "plain-text",
    dependsOn: null,
    matches: hasText,
    render: ({ item, clamped }) => {
      if (!clamped) return { node: <PlainText text={item.text!} /> };
      const { shown, cut } = clampedText(item.text!);
      return { node: <PlainText text={shown} />, cut };
    },
  },
  { id: "image", dependsOn: null, matches: (item) => item.images.length > 0 },
  {
    id: "html",
    dependsOn: null,
    matches: hasHtml,
    render: ({ item, sanitizedHtml, urls, htmlCut }) => {
      const unavailable = formatMessage(clipboardMessages, "nativeFormats.htmlImageUnavailable");
      const inlined = inlineAssetImages(sanitizedHtml ?? "", item.images, urls, unavailable);
      if (inlined.blank) return null;
      return { node: <SnapshotHtml html={inlined.html} />, consumedAssetIds: inlined.consumed, cut: htmlCut ?? false, sheet: true };
    },
  },
  { id: "rtf", dependsOn: "html", matches: (item) => types(item).some((type) => type.includes("rtf")) },
  {
    id: "tsv-table",
    dependsOn: "plain-text",
    matches: (item) => (item.text ?? "").includes("\t"),
    render: ({ item, clamped }) => {
      const tables = readTables(item.structure);
      if (!tables || hasHtml(item)) return null;
      if (!clamped) return { node: <TablesView tables={tables} /> };
      const { shown, cut } = clampedTables(tables);
      return { node: <TablesView tables={shown} />, cut };
    },
  },
  {
    id: "excalidraw",
    dependsOn: "plain-text",
    matches: (item) =>
      item.formats.some((format) => isExcalidrawType(format.type)) || EXCALIDRAW_HEAD.test((item.text ?? "").slice(0, 512)),
    render: ({ item, urls }) => {
      const elements = readScene(item.structure);
      if (!elements || hasHtml(item)) return null;
      return { node: <SceneView elements={elements} images={item.images} urls={urls} />, embedsImages: true };
    },
  },
  {
    id: "office-word",
    dependsOn: "html",
    matches: (item) => types(item).some((type) => type.startsWith("com.microsoft.word")),
    render: () => caption("nativeFormats.wordSource"),
  },
  {
    id: "office-excel",
    dependsOn: "tsv-table",
    matches: (item) => types(item).some((type) => type.startsWith("com.microsoft.excel")),
    render: () => caption("nativeFormats.excelSource"),
  },
  {
    id: "figma",
    dependsOn: null,
    matches: (item) => types(item).some((type) => type.includes("figma")),
    render: () => caption("nativeFormats.figmaSource"),
  },
];

/** Whether the rich view can draw an item: it has content and some handler matches it. */
export function isRenderable(item: RichItem): boolean {
  const content = hasHtml(item) || hasText(item) || (item.structure !== null && item.structure !== undefined) || item.images.length > 0;
  return content && FORMAT_HANDLERS.some((handler) => handler.matches(item));
}

export interface ItemViews {
  main: Rendered | null;
  captions: Rendered[];
}

/** Walks the handlers from the last to the first: the first node that is not a caption is the main view. */
export function renderItem(context: RenderContext): ItemViews {
  let main: Rendered | null = null;
  const captions: Rendered[] = [];
  for (const handler of [...FORMAT_HANDLERS].reverse()) {
    if (!handler.render || !handler.matches(context.item)) continue;
    const rendered = handler.render(context);
    if (!rendered) continue;
    if (rendered.supplementary) captions.push(rendered);
    else main ??= rendered;
  }
  return { main, captions };
}

/** The images that follow an item's view: all without a main view, else those it neither embeds nor consumed. */
export function followingImages(item: RichItem, main: Rendered | null): string[] {
  if (!main) return item.images;
  if (main.embedsImages) return [];
  const consumed = new Set(main.consumedAssetIds ?? []);
  return item.images.filter((id) => !consumed.has(id));
}

