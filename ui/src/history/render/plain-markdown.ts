// Text that markdown would draw as nothing but paragraphs: most copied text
// is prose, and the full markdown pipeline costs a parse of every row that
// scrolls into view. A text qualifies only when no line could open a block
// (each begins with a letter, a figure that is not a list number, a quote
// mark or a parenthesis) and no character could start inline markup,
// an entity, an escape, math or a link; anything else takes the full road.

/** Characters that may start inline markup, an entity, an escape, math, a table or a mail link, or end a line with a break. */
const MARKUP_CHARACTER = /[\r\t*_`[\]<>&\\~$|@]/;
const LINK_LITERAL = /www\.|:\/\//i;
const LINE_START = /^[\p{L}\p{N}"'(]/u;
const LIST_NUMBER = /^\p{N}+[.)]/u;

/**
 * The paragraphs, each as its lines, that markdown makes of `text`, or null
 * when the text may hold anything but paragraphs.
 */
export function plainParagraphs(text: string): string[][] | null {
  if (MARKUP_CHARACTER.test(text) || LINK_LITERAL.test(text)) return null;
  const paragraphs: string[][] = [];
  let current: string[] | null = null;
  for (const line of text.split("\n")) {
    if (line.trim() === "") {
      current = null;
      continue;
    }
    if (!LINE_START.test(line) || LIST_NUMBER.test(line) || /\s$/u.test(line)) return null;
    if (current === null) paragraphs.push((current = []));
    current.push(line);
  }
  return paragraphs;
}
