// The order of a row's tags: empty names dropped, shorter names first,
// names of one length in the order the item holds them.
export function orderedTags(names: readonly string[]): string[] {
  // The sort is stable, so equal lengths keep their order.
  return names.filter((name) => name !== "").sort((a, b) => a.length - b.length);
}

/** The existing tag names in the locale's order. */
export function localeOrdered(names: readonly string[]): string[] {
  return [...names].sort((a, b) => a.localeCompare(b, "en"));
}
