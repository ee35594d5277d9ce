// Images in sanitised captured HTML name the item's preview assets as
// "tessaron-asset:<id>"; they become displayable URLs, or a short notice
// where the asset is not the item's or could not be resolved. The rewrite
// works on the parsed markup: a text rewrite of the serialised HTML could
// turn an attribute's text into attributes of its own.
import type { ResolvedUrls } from "./preview-assets";

const ASSET_SOURCE = /^tessaron-asset:([A-Za-z0-9_-]{1,64})$/;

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
  if (!html.includes("tessaron-asset:")) return { html, consumed: [] };
  // A template's content is inert: nothing in it loads or runs.
  const template = document.createElement("template");
  template.innerHTML = html;
  const consumed = new Set<string>();
  for (const image of template.content.querySelectorAll("img")) {
    const assetId = ASSET_SOURCE.exec(image.getAttribute("src") ?? "")?.[1];
    if (!assetId) continue;
    const url = images.includes(assetId) ? urls.get(assetId) : null;
    if (url) {
      image.setAttribute("src", url);
      consumed.add(assetId);
    } else {
      const notice = document.createElement("span");
      notice.className = "preview-html-missing";
      notice.textContent = unavailableText;
      image.replaceWith(notice);
    }
  }
  return { html: template.innerHTML, consumed: [...consumed] };
}
