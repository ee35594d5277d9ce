// The one preview of an item's content, in the history list and the source
// view: it picks the file list, the rich snapshot or a view of the text by the
// item's shape, then adds the image, OCR text and description. Content that
// fails to draw leaves the unavailable line in the preview's place.
import { useMemo } from "react";
import { formatMessage } from "../../shared/catalogue";
import type { Item, ItemFile, RichClipboardContent } from "../../host/item-records";
import { Clamp, clampedText } from "./clamp";
import { FileList } from "./FileList";
import { highlightLanguage } from "./highlight-languages";
import { clipboardMessages } from "./messages";
import { usePreviewUrls, useReleasePreviewUrls } from "./preview-assets";
import { RenderGuard } from "../../shared/RenderGuard";
import { RichView } from "./RichView";
import { PlainText } from "./plain-text";
import { CodeBlock, LinkView, MarkdownBlock, MathFormula } from "./text-views";
import "./preview.css";

export interface OcrEntry {
  text: string | null;
}

export interface ItemPreviewProps {
  itemId: string;
  /** The text the row shows for the item. */
  text: string | null;
  image: string | null;
  /** The item's snapshot as `readRichContent` reads it. */
  richContent: RichClipboardContent | null;
  /** The item holds a snapshot that is not readable here: shown by its text and image, or as unavailable. */
  heldUnread?: boolean;
  description?: string | null;
  ocr?: readonly OcrEntry[] | null;
  files: readonly ItemFile[] | null;
  contentType: Item["contentType"];
  subType: string | null;
  loading?: boolean;
  /** Whether the line on preserved formats shows above a rich snapshot. */
  showRichStatus?: boolean;
  /** A row's preview: the text and rich views kept to a few lines. Full views show everything. */
  clamped?: boolean;
}

const ASSET_IMAGE = /^asset:([A-Za-z0-9_-]{1,64})$/;

/** Where an item's image comes from: one of its assets, an https address, or nowhere. */
export function itemImageSource(image: string | null | undefined): { assetId: string } | { url: string } | null {
  if (!image) return null;
  const asset = ASSET_IMAGE.exec(image);
  if (asset) return { assetId: asset[1]! };
  try {
    if (new URL(image).protocol === "https:") return { url: image };
  } catch {
    // Not an address at all.
  }
  return null;
}

export type TextView = "link" | "code" | "math" | "plain" | "markdown";

/** Which view shows an item's text. */
export function textView(text: string, contentType: Item["contentType"], subType: string | null): TextView {
  if (text.startsWith("https://")) return "link";
  if (contentType === "code") return "code";
  if (contentType === "text" && subType === "math") return "math";
  if (contentType === "text" && subType !== "markdown") return "plain";
  return "markdown";
}

interface TextBlockProps {
  text: string;
  /** The part of the text to draw. */
  shown: string;
  contentType: Item["contentType"];
  subType: string | null;
}

function TextView({ text, shown, contentType, subType }: TextBlockProps) {
  switch (textView(text, contentType, subType)) {
    // A link preview asks about the whole text; a formula cannot be cut.
    case "link":
      return <LinkView text={text} shown={shown} />;
    case "math":
      return <MathFormula source={text} />;
    case "code":
      return <CodeBlock code={shown} language={subType} />;
    case "plain":
      return <PlainText text={shown} />;
    case "markdown":
      return <MarkdownBlock text={text} shown={shown} />;
  }
}

function TextBlock({ clamped, ...props }: Omit<TextBlockProps, "shown"> & { clamped: boolean }) {
  const { text } = props;
  const clamp = useMemo(() => (clamped ? clampedText(text) : null), [clamped, text]);
  if (!clamp) return <TextView {...props} shown={text} />;
  const highlighted = textView(text, props.contentType, props.subType) === "code" && highlightLanguage(props.subType) !== null;
  return (
    <Clamp cut={clamp.cut} {...(highlighted ? { look: "code" as const } : {})}>
      <TextView {...props} shown={clamp.shown} />
    </Clamp>
  );
}

const logImageFailure = (_assetId: string, error: unknown) => console.error("Screenshot preview could not be loaded:", error);

function ItemImage({ itemId, image }: { itemId: string; image: string }) {
  const source = itemImageSource(image);
  const assetIds = source && "assetId" in source ? [source.assetId] : [];
  const urls = usePreviewUrls(itemId, assetIds, logImageFailure);
  const url = !source ? null : "url" in source ? source.url : urls.get(source.assetId);
  if (!url) return null;
  return <img className="preview-screenshot" src={url} decoding="async" alt={formatMessage(clipboardMessages, "preview.screenshotAlt")} />;
}

function Extras({ ocr, description }: { ocr?: readonly OcrEntry[] | null; description?: string | null }) {
  return (
    <>
      {(ocr ?? [])
        .filter((entry) => entry.text)
        .map((entry, index) => (
          <details key={index} className="preview-section">
            <summary>{formatMessage(clipboardMessages, "preview.ocr")}</summary>
            <div className="preview-plain">{entry.text}</div>
          </details>
        ))}
      {description && (
        <details className="preview-section">
          <summary>{formatMessage(clipboardMessages, "preview.description")}</summary>
          <div className="preview-plain">{description}</div>
        </details>
      )}
    </>
  );
}

function richStatus(snapshot: RichClipboardContent): string {
  const partial = snapshot.items.some((item) => item.formats.some((format) => format.status !== "captured"));
  return formatMessage(clipboardMessages, partial ? "preview.someFormatsUnavailable" : "preview.originalFormatsPreserved");
}

function unreadable() {
  return (
    <div className="item-preview" data-view="unavailable">
      <p className="preview-unavailable">{formatMessage(clipboardMessages, "preview.unavailable")}</p>
    </div>
  );
}

/** The preview, or the unavailable line in its place when the item's content fails to draw. */
export function ItemPreview(props: ItemPreviewProps) {
  const { itemId, text, image, richContent, files, contentType, subType, loading } = props;
  // A failed preview is drawn again once the item's content changes.
  const content = useMemo(() => ({}), [itemId, text, image, richContent, files, contentType, subType, loading]);
  return (
    <RenderGuard fallback={unreadable()} log="An item preview could not be drawn:" retryKey={content}>
      <ContentPreview {...props} />
    </RenderGuard>
  );
}

function ContentPreview(props: ItemPreviewProps) {
  const { itemId, text, image, richContent, files, contentType, subType, loading = false } = props;
  useReleasePreviewUrls(itemId);
  const fileList = useMemo(() => (files && files.length > 0 ? files : null), [files]);

  if (fileList) {
    return (
      <div className="item-preview" data-view="files">
        <FileList itemId={itemId} files={fileList} />
      </div>
    );
  }

  if (richContent) {
    return (
      <div className="item-preview" data-view="rich">
        {props.showRichStatus && <p className="preview-status">{richStatus(richContent)}</p>}
        <RichView itemId={itemId} snapshot={richContent} displayText={text} clamped={props.clamped ?? false} />
        <Extras ocr={props.ocr} description={props.description} />
      </div>
    );
  }

  return (
    <div className="item-preview" data-view="text">
      {text && !loading && <TextBlock text={text} contentType={contentType} subType={subType} clamped={props.clamped ?? false} />}
      {loading && (
        <div className="preview-placeholders" aria-hidden="true">
          <div className="preview-placeholder" />
          <div className="preview-placeholder" />
          <div className="preview-placeholder" />
        </div>
      )}
      {contentType === "files" && !text && !image && !loading && (
        <p className="preview-unavailable">{formatMessage(clipboardMessages, "preview.fileDetailsUnavailable")}</p>
      )}
      {props.heldUnread && contentType !== "files" && !text && !image && !loading && (
        <p className="preview-unavailable">{formatMessage(clipboardMessages, "preview.unavailable")}</p>
      )}
      {image && <ItemImage itemId={itemId} image={image} />}
      <Extras ocr={props.ocr} description={props.description} />
    </div>
  );
}
