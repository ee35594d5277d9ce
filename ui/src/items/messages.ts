// Texts of the items data layer and sync.
import { defineCatalogue } from "../shared/catalogue";

export const itemsMessages = defineCatalogue("items", {});
