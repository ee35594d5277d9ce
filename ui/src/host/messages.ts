// Texts of the host contract, the desktop host and the fake host.
import { defineCatalogue } from "../catalogue";

export const hostMessages = defineCatalogue("host", {});
