// Texts of the app-menu icon's picker ("uikit"): the label of each built-in
// choice and of the upload, and the refusal texts of an upload.
import { defineCatalogue } from "../../shared/catalogue";

export const appMenuIconMessages = defineCatalogue("uikit", {
  "appMenuIcon.tessaron": "Tessaron",
  "appMenuIcon.folder": "Folder",
  "appMenuIcon.briefcase": "Briefcase",
  "appMenuIcon.code": "Code",
  "appMenuIcon.book-open": "Book",
  "appMenuIcon.star": "Star",
  "appMenuIcon.heart": "Heart",
  "appMenuIcon.upload": "Upload",
  "appMenuIcon.errors.fileTooLarge": "Choose an image smaller than 2 MB.",
  "appMenuIcon.errors.iconTooLarge": "This image is too detailed to use as an app icon.",
  "appMenuIcon.errors.unsupportedType": "Choose an SVG, PNG, JPEG, WebP, GIF, or AVIF image.",
  "appMenuIcon.errors.unsupportedSvg": "This SVG uses unsupported features. Try a simpler SVG or export it as a PNG.",
  "appMenuIcon.errors.unreadableImage": "This image could not be opened. Try another file.",
});
