// Message catalogues: each area of the interface keeps its texts under one
// namespace, as English texts in ICU message format keyed by dotted names.
import { IntlMessageFormat } from "intl-messageformat";

export type Messages = Readonly<Record<string, string>>;

export interface Catalogue<M extends Messages = Messages> {
  readonly namespace: string;
  readonly messages: M;
}

export function defineCatalogue<M extends Messages>(namespace: string, messages: M): Catalogue<M> {
  return Object.freeze({ namespace, messages: Object.freeze({ ...messages }) });
}

/** The locale the interface runs with. */
export const LOCALE = "en";

const formatters = new Map<string, IntlMessageFormat>();

export type MessageValues = Record<string, string | number>;

/** The catalogue's text for `key` with its placeholders filled; the key itself when the text is missing. */
export function formatMessage<M extends Messages>(catalogue: Catalogue<M>, key: keyof M & string, values?: MessageValues): string {
  const pattern = Object.hasOwn(catalogue.messages, key) ? catalogue.messages[key] : undefined;
  if (pattern === undefined) return key;
  let formatter = formatters.get(pattern);
  if (!formatter) formatters.set(pattern, (formatter = new IntlMessageFormat(pattern, LOCALE)));
  return String(formatter.format(values));
}
