// Fixtures of the capture road's tests: a capture as the host announces it,
// the rich content of a copied HTML snippet with its plain text, and the
// item actions over a host's clipboard port with a given asset check.
import type { AssetCheck, ClipboardPort } from "../host/contract";
import type { CapturedClipboard } from "../host/native";
import type { RichClipboardContent } from "../host/item-records";
import { createItemActions, type ItemActions } from "../items/replay/actions";

/** A capture with nothing in it but the given fields. */
export function capturedClipboard(fields: Partial<CapturedClipboard> = {}): CapturedClipboard {
  return {
    text: null,
    image: null,
    richContent: null,
    captureId: null,
    localAssets: null,
    files: null,
    sourceWebsite: null,
    sourceApp: null,
    ...fields,
  };
}

/** "<b>hello</b>" and "hello" in the files "h1" and "t1", as one copied item. */
export function htmlRichContent(
  fields: Partial<RichClipboardContent> = {},
  entry: Partial<RichClipboardContent["items"][number]> = {},
): RichClipboardContent {
  return {
    version: 1,
    platform: "portable",
    textEdited: false,
    assets: [
      { id: "h1", kind: "native", contentType: "public.html", byteLength: 12 },
      { id: "t1", kind: "native", contentType: "public.utf8-plain-text", byteLength: 5 },
    ],
    items: [
      {
        formats: [
          { type: "public.html", status: "captured", assetId: "h1" },
          { type: "public.utf8-plain-text", status: "captured", assetId: "t1" },
        ],
        text: "hello",
        html: "<b>hello</b>",
        images: [],
        structure: null,
        ...entry,
      },
    ],
    ...fields,
  };
}

/**
 * The item actions over a clipboard port, planning with `here` as the asset
 * check (every asset is here unless told), toasts dropped.
 */
export function actionsOver(clipboard: ClipboardPort, here: AssetCheck = async () => true): ItemActions {
  const ignore = () => undefined;
  return createItemActions({
    clipboard,
    toasts: { success: ignore, warning: ignore, error: ignore },
    readAsset: async (itemId, assetId) => ((await here(itemId, assetId)) ? new Blob([]) : null),
    log: { error: ignore },
  });
}
