// The rich snapshot of a multi-format copy: the edited text, each item drawn
// by its matching handlers, or the fallback naming the formats it holds; in
// a row each view is kept to a few lines.
import { useMemo } from "react";
import { formatMessage } from "../../shared/catalogue";
import type { RichClipboardContent } from "../../host/item-records";
import { Clamp, CLAMPED_HTML_CHARACTERS, clampedHtml, clampedText } from "./clamp";
import { clipboardMessages } from "./messages";
import { usePreviewUrls, type ResolvedUrls } from "./preview-assets";
import { followingImages, isRenderable, renderItem, type RichItem } from "./registry";
import { PreviewImages } from "./rich-parts";
import { sanitizeHtml } from "../../items/content/sanitize";
import { PlainText } from "./plain-text";

function unavailable() {
  return <p className="preview-unavailable">{formatMessage(clipboardMessages, "preview.unavailable")}</p>;
}

/** The item's HTML as the sanitiser leaves it; in a clamped view only its start, and whether it was cut. */
function sanitizedOf(html: string, clamped: boolean): { html: string; cut: boolean } {
  if (!clamped) return { html: sanitizeHtml(html), cut: false };
  const kept = clampedHtml(sanitizeHtml(html.slice(0, CLAMPED_HTML_CHARACTERS)));
  return { html: kept.html, cut: kept.cut || html.length > CLAMPED_HTML_CHARACTERS };
}

interface ItemViewProps {
  item: RichItem;
  sanitized: { html: string; cut: boolean } | null;
  urls: ResolvedUrls;
  clamped: boolean;
}

function ItemView({ item, sanitized, urls, clamped }: ItemViewProps) {
  const { main, captions } = renderItem({ item, sanitizedHtml: sanitized?.html ?? null, htmlCut: sanitized?.cut ?? false, urls, clamped });
  return (
    <div className="preview-rich-item">
      {main && clamped ? (
        <Clamp cut={main.cut ?? false} {...(main.sheet ? { look: "sheet" as const } : {})}>
          {main.node}
        </Clamp>
      ) : (
        main?.node
      )}
      <PreviewImages ids={followingImages(item, main)} urls={urls} />
      {captions.map((caption, index) => (
        <div key={index}>{caption.node}</div>
      ))}
    </div>
  );
}

export function RichView(props: {
  itemId: string;
  snapshot: RichClipboardContent;
  displayText: string | null;
  /** A row's preview: each view kept to a few lines. */
  clamped?: boolean;
}) {
  const { itemId, snapshot, displayText, clamped = false } = props;
  const images = useMemo(() => [...new Set(snapshot.items.flatMap((item) => item.images))], [snapshot]);
  const urls = usePreviewUrls(itemId, images);
  // Sanitised once per snapshot, not on every image that resolves.
  const sanitized = useMemo(
    () => snapshot.items.map((item) => (typeof item.html === "string" && item.html !== "" ? sanitizedOf(item.html, clamped) : null)),
    [snapshot, clamped],
  );
  const edited = useMemo(() => (clamped && displayText ? clampedText(displayText) : null), [clamped, displayText]);

  if (snapshot.textEdited) {
    return (
      <div className="preview-rich">
        {edited ? (
          <Clamp cut={edited.cut}>
            <PlainText text={edited.shown} />
          </Clamp>
        ) : displayText ? (
          <PlainText text={displayText} />
        ) : (
          unavailable()
        )}
        <PreviewImages ids={images} urls={urls} />
      </div>
    );
  }

  if (snapshot.items.some(isRenderable)) {
    return (
      <div className="preview-rich">
        {snapshot.items.map((item, index) => (
          <ItemView key={index} item={item} sanitized={sanitized[index] ?? null} urls={urls} clamped={clamped} />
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
          {renderItem({ item, sanitizedHtml: sanitized[index]?.html ?? null, urls, clamped }).captions.map((caption, c) => (
            <div key={c}>{caption.node}</div>
          ))}
        </div>
      ))}
    </div>
  );
}
