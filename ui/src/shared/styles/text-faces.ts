// The faces of the interface's text, asked for at the start: the faces of
// the first family of the text stack (--font-sans) begin to load before the
// frame is first laid out, which then draws in them. Left to the layout, a
// face still loading lends its place to the stack's fallbacks, each found
// through the system's font matching (tens of milliseconds in the web view),
// and the text is laid out again once the face arrives.

/** The first family a font stack names, unquoted; empty for an empty stack. */
export function firstFamily(stack: string): string {
  const first = stack.split(",")[0] ?? "";
  return first.trim().replace(/^(["'])(.*)\1$/, "$2");
}

/** Starts loading every face of the text family not loaded yet; a face that fails is left to the stylesheet's own use of it. */
export function loadTextFaces(
  stack: string = getComputedStyle(document.documentElement).getPropertyValue("--font-sans"),
  fonts: FontFaceSet | undefined = document.fonts,
): void {
  const family = firstFamily(stack);
  if (!fonts || family === "") return;
  fonts.forEach((face) => {
    if (firstFamily(face.family) !== family || face.status !== "unloaded") return;
    face.load().catch((error: unknown) => console.warn(`The text face ${family} ${face.weight} could not load:`, error));
  });
}
