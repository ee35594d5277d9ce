// Texts of the user's settings and their push to the native side.
import { defineCatalogue } from "../catalogue";

export const settingsMessages = defineCatalogue("settings", {});
