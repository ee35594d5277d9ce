// Drawing a long view a piece per frame: the first piece at once, one more
// after each frame, so that the page answers between any two and no frame
// lays out more than one piece. Text is cut into pieces after a line break where
// one falls late enough, else after a space, else anywhere.
import { useEffect, useState } from "react";

/** The most characters of text one piece holds. */
export const PIECE_LENGTH = 16 * 1024;

/**
 * How many of `total` pieces to draw now: one more after each frame until
 * all are. A piece waits for the frame that lays out the one before it, or
 * the browser would lay them all out in one go at its next frame.
 */
export function useShownPieces(total: number): number {
  const [shown, setShown] = useState(1);
  useEffect(() => {
    if (shown >= total) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setShown(shown + 1), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [shown, total]);
  return Math.min(shown, total);
}

/**
 * The text cut into pieces of at most `length` characters that join to it
 * again; a cut falls after the piece's last line break, or failing that its
 * last space, when that is in the piece's second half.
 */
export function textPieces(text: string, length: number = PIECE_LENGTH): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (text.length - start > length) {
    const window = text.slice(start, start + length);
    let cut = window.lastIndexOf("\n") + 1;
    if (cut <= length / 2) cut = window.lastIndexOf(" ") + 1;
    if (cut <= length / 2) cut = length;
    // A surrogate pair stays whole.
    if (/[\uD800-\uDBFF]/.test(window[cut - 1] ?? "")) cut--;
    pieces.push(text.slice(start, start + cut));
    start += cut;
  }
  pieces.push(text.slice(start));
  return pieces;
}
