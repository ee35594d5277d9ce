// The translate action's language list: each entry a flag, a space and an
// ISO 639-1 code, in a fixed order, the search over it, and how a stored
// target language is shown.

// Language code and the region whose flag stands for it.
const LANGUAGES: ReadonlyArray<readonly [code: string, region: string]> = [
  ["af", "ZA"], ["am", "ET"], ["ar", "SA"], ["az", "AZ"], ["be", "BY"], ["bg", "BG"], ["bn", "BD"], ["bs", "BA"],
  ["ca", "ES"], ["cs", "CZ"], ["da", "DK"], ["de", "DE"], ["el", "GR"], ["en", "GB"], ["es", "ES"], ["et", "EE"],
  ["eu", "ES"], ["fa", "IR"], ["fi", "FI"], ["fil", "PH"], ["fr", "FR"], ["ga", "IE"], ["gl", "ES"], ["gu", "IN"],
  ["he", "IL"], ["hi", "IN"], ["hr", "HR"], ["hu", "HU"], ["hy", "AM"], ["id", "ID"], ["is", "IS"], ["it", "IT"],
  ["ja", "JP"], ["ka", "GE"], ["kk", "KZ"], ["km", "KH"], ["kn", "IN"], ["ko", "KR"], ["ky", "KG"], ["lo", "LA"],
  ["lt", "LT"], ["lv", "LV"], ["mk", "MK"], ["ml", "IN"], ["mn", "MN"], ["mr", "IN"], ["ms", "MY"], ["my", "MM"],
  ["ne", "NP"], ["nl", "NL"], ["no", "NO"], ["pa", "IN"], ["pl", "PL"], ["pt", "PT"], ["ro", "RO"], ["ru", "RU"],
  ["si", "LK"], ["sk", "SK"], ["sl", "SI"], ["sq", "AL"], ["sr", "RS"], ["sv", "SE"], ["sw", "TZ"], ["ta", "IN"],
  ["te", "IN"], ["th", "TH"], ["tr", "TR"], ["uk", "UA"], ["ur", "PK"], ["uz", "UZ"], ["vi", "VN"], ["zh", "CN"],
];

/** A region's flag: its two regional indicator symbols. */
function flag(region: string): string {
  return String.fromCodePoint(...[...region].map((letter) => 0x1f1e6 + letter.charCodeAt(0) - 65));
}

export interface LanguageEntry {
  code: string;
  /** What the list shows and what the translate action receives. */
  text: string;
}

export const LANGUAGE_ENTRIES: readonly LanguageEntry[] = LANGUAGES.map(([code, region]) => ({
  code,
  text: `${flag(region)} ${code}`,
}));

/** The entries whose text holds the search, ignoring case. */
export function searchLanguages(search: string): LanguageEntry[] {
  const wanted = search.trim().toLowerCase();
  return LANGUAGE_ENTRIES.filter((entry) => entry.text.toLowerCase().includes(wanted));
}

/** A stored target language as the list shows it: its entry when a code matches, else as stored. */
export function shownLanguage(stored: string): string {
  const code = stored.trim().toLowerCase();
  return LANGUAGE_ENTRIES.find((entry) => entry.code === code)?.text ?? stored;
}
