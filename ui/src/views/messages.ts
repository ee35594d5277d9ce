// Texts of the views: history, settings, set-up and guides.
import { defineCatalogue } from "../shared/catalogue";

export const viewsMessages = defineCatalogue("views", {});
