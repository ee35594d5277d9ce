// Texts of the client of the maker's service.
import { defineCatalogue } from "../shared/catalogue";

export const serviceMessages = defineCatalogue("service", {});
