// The languages the code view highlights and the names that stand for them;
// any other name shows the code as plain text.

export const HIGHLIGHT_LANGUAGES = [
  "bash", "c", "cpp", "csharp", "css", "diff", "docker", "go", "java", "javascript", "json", "jsx", "kotlin",
  "markup", "markdown", "powershell", "python", "ruby", "rust", "scss", "sql", "swift", "toml", "tsx",
  "typescript", "yaml",
] as const;

export type HighlightLanguage = (typeof HIGHLIGHT_LANGUAGES)[number];

const ALIASES: Readonly<Record<string, HighlightLanguage>> = {
  sh: "bash",
  shell: "bash",
  "c++": "cpp",
  cs: "csharp",
  html: "markup",
  htm: "markup",
  xml: "markup",
  js: "javascript",
  ts: "typescript",
  py: "python",
  rb: "ruby",
  rs: "rust",
  md: "markdown",
  yml: "yaml",
};

const KNOWN = new Set<string>(HIGHLIGHT_LANGUAGES);

/** The highlighter's language for a sub-type, or null when it has none. */
export function highlightLanguage(name: string | null | undefined): HighlightLanguage | null {
  const lower = (name ?? "").trim().toLowerCase();
  if (Object.hasOwn(ALIASES, lower)) return ALIASES[lower]!;
  return KNOWN.has(lower) ? (lower as HighlightLanguage) : null;
}
