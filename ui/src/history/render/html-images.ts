// Images in sanitised captured HTML name the item's preview assets as
// "tessaron-asset:<id>"; they become displayable URLs, or a short notice
// where the asset is not the item's or could not be resolved. The rewrite
// works on the parsed markup: a text rewrite of the serialised HTML could
// turn an attribute's text into attributes of its own. An image the
// sanitiser left without an address (a page's picture named by its web
// address, as a browser's "Copy image" gives it beside the picture itself)
// could only draw a broken-image box, and goes.
import type { ResolvedUrls } from "./preview-assets";

const ASSET_SOURCE = /^tessaron-asset:([A-Za-z0-9_-]{1,64})$/;

export interface InlinedHtml {
  html: string;
  /** The asset ids now shown inside the HTML. */
  consumed: string[];
  /** Only images without an address were drawn: nothing is left to show. */
  blank: boolean;
}

export function inlineAssetImages(
  html: string,
  images: readonly string[],
  urls: ResolvedUrls,
  unavailableText: string,
): InlinedHtml {
  if (!/<img[\s>/]/i.test(html)) return { html, consumed: [], blank: false };
  // A template's content is inert: nothing in it loads or runs.
  const template = document.createElement("template");
  template.innerHTML = html;
  const consumed = new Set<string>();
  let removed = false;
  for (const image of template.content.querySelectorAll("img")) {
    const source = image.getAttribute("src");
    if (source === null || source === "") {
      image.remove();
      removed = true;
      continue;
    }
    const assetId = ASSET_SOURCE.exec(source)?.[1];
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
  const root = template.content;
  const blank = removed && !root.textContent?.trim() && !root.querySelector("img, .preview-html-missing");
  return { html: template.innerHTML, consumed: [...consumed], blank };
}
