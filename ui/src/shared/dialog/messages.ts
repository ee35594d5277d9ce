// Texts of the modal dialog every area opens its dialogs in ("uikit").
import { defineCatalogue } from "../catalogue";

export const uikitMessages = defineCatalogue("uikit", {
  "dialog.close": "Close dialog",
});
