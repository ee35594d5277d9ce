// Message catalogues: each area of the interface keeps its texts under one
// namespace, as English texts in ICU message format keyed by dotted names.
// A translator looks a key up in the messages the catalogue provider supplies
// for the namespace, then in the English defaults, then answers the key.
import { IntlMessageFormat } from "intl-messageformat";
import { createContext, createElement, useCallback, useContext, useMemo, type ReactNode } from "react";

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

/** What a catalogue provider hands down: a locale and, per namespace, the texts that replace the defaults. */
export interface CatalogueSource {
  locale: string;
  messages: Readonly<Record<string, Messages>>;
}

/** The root's source: the English defaults alone. */
export const DEFAULT_SOURCE: CatalogueSource = Object.freeze({ locale: LOCALE, messages: Object.freeze({}) });

// One formatter per locale and pattern.
const formatters = new Map<string, IntlMessageFormat>();

export type MessageValues = Record<string, string | number>;

function own(messages: Messages | undefined, key: string): string | undefined {
  return messages && Object.hasOwn(messages, key) ? messages[key] : undefined;
}

// A pattern without arguments, quotes or tags is its own text: it needs no formatter.
const PLAIN_PATTERN = /^[^{}'<#]*$/;

function formatPattern(pattern: string, locale: string, values?: MessageValues): string {
  if (PLAIN_PATTERN.test(pattern)) return pattern;
  const cacheKey = `${locale}\u0000${pattern}`;
  let formatter = formatters.get(cacheKey);
  if (!formatter) formatters.set(cacheKey, (formatter = new IntlMessageFormat(pattern, locale)));
  return String(formatter.format(values));
}

/**
 * The catalogue's text for `key` with its placeholders filled: the source's
 * text for the namespace, else the English default, else the key itself.
 */
export function formatMessage<M extends Messages>(
  catalogue: Catalogue<M>,
  key: keyof M & string,
  values?: MessageValues,
  source: CatalogueSource = DEFAULT_SOURCE,
): string {
  const supplied = own(source.messages[catalogue.namespace], key);
  if (supplied !== undefined) return formatPattern(supplied, source.locale, values);
  const english = own(catalogue.messages, key);
  if (english !== undefined) return formatPattern(english, LOCALE, values);
  return key;
}

const CatalogueContext = createContext<CatalogueSource>(DEFAULT_SOURCE);

/** Hands a locale and its texts to every translator below it. */
export function CatalogueProvider({
  locale = LOCALE,
  messages = DEFAULT_SOURCE.messages,
  children,
}: {
  locale?: string;
  messages?: Readonly<Record<string, Messages>>;
  children?: ReactNode;
}) {
  const value = useMemo(() => ({ locale, messages }), [locale, messages]);
  return createElement(CatalogueContext.Provider, { value }, children);
}

export type Translator<M extends Messages> = (key: keyof M & string, values?: MessageValues) => string;

/** The translator of one catalogue under the nearest provider. */
export function useTranslator<M extends Messages>(catalogue: Catalogue<M>): Translator<M> {
  const source = useContext(CatalogueContext);
  return useCallback((key, values) => formatMessage(catalogue, key, values, source), [catalogue, source]);
}
