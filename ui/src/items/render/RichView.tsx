// The rich snapshot of a multi-format copy: the edited text, each item drawn
// by its matching handlers, or the fallback naming the formats it holds.
import { useMemo } from "react";
import { formatMessage } from "../../catalogue";
import type { RichClipboardContent } from "../types";
import { clipboardMessages } from "./messages";
import { usePreviewUrls, type ResolvedUrls } from "./preview-assets";
import { followingImages, isRenderable, renderItem, type RichItem } from "./registry";
import { PreviewImages } from "./rich-parts";
import { sanitizeHtml } from "./sanitize";
import { PlainText } from "./text-views";

function unavailable() {
  return <p className="preview-unavailable">{formatMessage(clipboardMessages, "preview.unavailable")}</p>;
}

function ItemView({ item, sanitizedHtml, urls }: { item: RichItem; sanitizedHtml: string | null; urls: ResolvedUrls }) {
  const { main, captions } = renderItem({ item, sanitizedHtml, urls });
  return (
    <div className="preview-rich-item">
      {main?.node}
      <PreviewImages ids={followingImages(item, main)} urls={urls} />
      {captions.map((caption, index) => (
        <div key={index}>{caption.node}</div>
      ))}
    </div>
  );
}

export function RichView({
  itemId,
  snapshot,
  displayText,
}: {
  itemId: string;
  snapshot: RichClipboardContent;
  displayText: string | null;
}) {
  const images = useMemo(() => [...new Set(snapshot.items.flatMap((item) => item.images))], [snapshot]);
  const urls = usePreviewUrls(itemId, images);
  // Sanitised once per snapshot, not on every image that resolves.
  const sanitized = useMemo(
    () => snapshot.items.map((item) => (typeof item.html === "string" && item.html !== "" ? sanitizeHtml(item.html) : null)),
    [snapshot],
  );

  if (snapshot.textEdited) {
    return (
      <div className="preview-rich">
        {displayText ? <PlainText text={displayText} /> : unavailable()}
        <PreviewImages ids={images} urls={urls} />
      </div>
    );
  }

  if (snapshot.items.some(isRenderable)) {
    return (
      <div className="preview-rich">
        {snapshot.items.map((item, index) => (
          <ItemView key={index} item={item} sanitizedHtml={sanitized[index] ?? null} urls={urls} />
        ))}
      </div>
    );
  }

  const formatTypes = [...new Set(snapshot.items.flatMap((item) => item.formats.map((format) => format.type)))];
  return (
    <div className="preview-rich preview-rich--fallback">
      {unavailable()}
      {formatTypes.length > 0 && (
        <ul className="preview-format-types">
          {formatTypes.map((type) => (
            <li key={type}>{type}</li>
          ))}
        </ul>
      )}
      {snapshot.items.map((item, index) => (
        <div key={index}>
          {renderItem({ item, sanitizedHtml: sanitized[index] ?? null, urls }).captions.map((caption, c) => (
            <div key={c}>{caption.node}</div>
          ))}
        </div>
      ))}
    </div>
  );
}
