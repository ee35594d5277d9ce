// Texts of the item previews: the clipboard catalogue (preview, file and
// native-format texts) and the shared component texts.
import { defineCatalogue } from "../../shared/catalogue";

export const clipboardMessages = defineCatalogue("clipboard", {
  "preview.someFormatsUnavailable": "Some formats unavailable",
  "preview.originalFormatsPreserved": "Original formats preserved",
  "preview.fileDetailsUnavailable": "File details are unavailable for this item",
  "preview.screenshotAlt": "screenshot",
  "preview.clipboardImageAlt": "Item preview",
  "preview.unavailable": "Native content preserved; preview unavailable",
  "preview.ocr": "OCR",
  "preview.description": "Description",
  "files.list": "Files",
  "files.thumbnailAlt": "Preview of {name}",
  "nativeFormats.wordSource": "Source: Microsoft Word selection",
  "nativeFormats.excelSource": "Source: Microsoft Excel selection",
  "nativeFormats.figmaSource": "Source: Figma clipboard content",
  "nativeFormats.sceneTitle": "Structured preview — not a pixel-exact rendering",
  "nativeFormats.sceneEmpty": "No elements",
  "nativeFormats.htmlImageUnavailable": "Image preview unavailable",
});

export const uikitMessages = defineCatalogue("uikit", {
  "clipboardItemPreview.fileSummary": "{count} {count, plural, one {file} other {files}} · {size}",
  "clipboardItemPreview.fileMore": "+{count} more",
  "nativePreview.sceneElementText": ": {text}",
});
