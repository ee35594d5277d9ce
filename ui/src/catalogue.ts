// Message catalogues: each area of the interface keeps its texts under one
// namespace, as English texts in ICU message format keyed by dotted names.
export type Messages = Readonly<Record<string, string>>;

export interface Catalogue<M extends Messages = Messages> {
  readonly namespace: string;
  readonly messages: M;
}

export function defineCatalogue<M extends Messages>(namespace: string, messages: M): Catalogue<M> {
  return Object.freeze({ namespace, messages: Object.freeze({ ...messages }) });
}
