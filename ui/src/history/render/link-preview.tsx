// The link preview of a link item: the text itself while the preview is
// asked and when there is none; with one, the text underlined and, when it
// has an image, the image in a 200 px frame (alt: the title, else the text).
import { createContext, useContext, useEffect, useState } from "react";
import type { LinkPreview as Preview, LinkPreviews } from "../../items/enrichment/link-preview";
import { PlainText } from "./plain-text";
import type { LinkViewProps } from "./text-views";

export const LinkPreviewsContext = createContext<LinkPreviews | null>(null);

export function LinkPreview({ text, shown = text }: LinkViewProps) {
  const previews = useContext(LinkPreviewsContext);
  const [preview, setPreview] = useState<Preview | null>(null);
  useEffect(() => {
    setPreview(null);
    if (!previews) return undefined;
    let current = true;
    void previews.previewOf(text).then((answer) => current && setPreview(answer));
    return () => {
      current = false;
    };
  }, [previews, text]);
  if (!preview) return <PlainText text={shown} />;
  return (
    <div className="preview-link">
      <span className="preview-link-text">
        <PlainText text={shown} />
      </span>
      {preview.img && (
        <span className="preview-link-image">
          <img src={preview.img} alt={preview.title ?? text} width={200} height={200} decoding="async" />
        </span>
      )}
    </div>
  );
}
