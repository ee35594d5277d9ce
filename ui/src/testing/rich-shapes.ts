// Rich snapshots the interface cannot read, as a peer may send them: one
// of each shape that once broke the history, and one of a newer version.
// Items that carry them must still be drawn, copied and deleted.
import { htmlRichContent } from "./captures";

export const UNREADABLE_RICH_SHAPES: ReadonlyArray<readonly [name: string, richContent: unknown]> = [
  [
    "an item without images",
    { version: 1, platform: "macos", items: [{ formats: [{ type: "public.html", status: "captured", text: "<b>x</b>" }] }] },
  ],
  ["a number", 5],
  ["items that are a text", { version: 1, items: "x" }],
  ["a newer version", { ...htmlRichContent(), version: 99 }],
];
