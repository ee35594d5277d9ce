// The words a partial copy names for the clipboard formats it could not
// restore, one per kind of data, as the usage event "copy_partial" sends them.

const PLAIN_TEXT_TYPES = new Set([
  "public.utf8-plain-text",
  "public.text",
  "NSStringPboardType",
  "public.utf16-plain-text",
  "public.utf16-external-plain-text",
]);

export function formatWord(type: string): string {
  const lower = type.toLowerCase();
  if (PLAIN_TEXT_TYPES.has(type) || lower.startsWith("public.utf")) return "text";
  if (type === "public.html") return "HTML";
  if (type === "public.png") return "image";
  if (lower.startsWith("com.figma.")) return "Figma data";
  if (lower.startsWith("com.microsoft.word")) return "Word data";
  if (lower.startsWith("com.microsoft.excel")) return "Excel data";
  if (lower.includes("excalidraw")) return "Excalidraw data";
  return "other app data";
}

/** The distinct words of the given types, in the order they first appear. */
export function formatWords(types: readonly string[]): string[] {
  return [...new Set(types.map(formatWord))];
}
