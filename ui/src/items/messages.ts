// Texts of the items data layer and sync.
import { defineCatalogue } from "../catalogue";

export const itemsMessages = defineCatalogue("items", {});
