// Images in sanitised captured HTML name the item's preview assets as
// "tessaron-asset:<id>"; they become displayable URLs, or a short notice
// where the asset is not the item's or could not be resolved.
import type { ResolvedUrls } from "./preview-assets";

const ASSET_IMAGE = /<img\b[^>]*?\ssrc\s*=\s*(["'])tessaron-asset:([A-Za-z0-9_-]{1,64})\1[^>]*>/gi;
const SRC_ATTRIBUTE = /(\ssrc\s*=\s*)(["'])tessaron-asset:[A-Za-z0-9_-]{1,64}\2/i;

export function escapeAttribute(value: string): string {
  return value.replaceAll("&", "&amp;").replaceAll('"', "&quot;").replaceAll("<", "&lt;");
}

function escapeText(value: string): string {
  return value.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;");
}

export interface InlinedHtml {
  html: string;
  /** The asset ids now shown inside the HTML. */
  consumed: string[];
}

export function inlineAssetImages(
  html: string,
  images: readonly string[],
  urls: ResolvedUrls,
  unavailableText: string,
): InlinedHtml {
  const consumed = new Set<string>();
  const rewritten = html.replace(ASSET_IMAGE, (tag, _quote: string, assetId: string) => {
    const url = images.includes(assetId) ? urls.get(assetId) : null;
    if (!url) return `<span class="preview-html-missing">${escapeText(unavailableText)}</span>`;
    consumed.add(assetId);
    return tag.replace(SRC_ATTRIBUTE, (_match, prefix: string) => `${prefix}"${escapeAttribute(url)}"`);
  });
  return { html: rewritten, consumed: [...consumed] };
}
