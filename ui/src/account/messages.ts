// Texts of sign-in and the account session.
import { defineCatalogue } from "../catalogue";

export const accountMessages = defineCatalogue("account", {});
