// Texts of the client of the maker's service.
import { defineCatalogue } from "../catalogue";

export const serviceMessages = defineCatalogue("service", {});
