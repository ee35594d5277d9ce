// The small line glyphs of the search bar, the filter menu and the chips;
// decorative only, so hidden from assistive technology.
import type { ReactElement } from "react";
import { LineIcon } from "../icons";

const PATHS = {
  search: "M11 4a7 7 0 1 0 0 14a7 7 0 0 0 0-14zM20 20l-4-4",
  filter: "M4 6h16M7 12h10M10 18h4",
  close: "M6 6l12 12M18 6L6 18",
  chevron: "M9 6l6 6l-6 6",
  back: "M15 6l-6 6l6 6",
  check: "M5 12l5 5l9-10",
  tag: "M4 4h8l8 8l-8 8l-8-8zM8.5 8.5h.01",
  calendar: "M4 6h16v14H4zM4 10h16M8 3v4M16 3v4",
  app: "M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z",
  type: "M5 6h14M12 6v13M9 19h6",
  collection: "M3 7h7l2 2h9v10H3z",
  folder: "M3 7h7l2 2h9v10H3z",
  inbox: "M3 13l3-8h12l3 8v6H3zM3 13h5l1 2h6l1-2h5",
  briefcase: "M3 8h18v11H3zM9 8V5h6v3",
  code: "M9 7l-5 5l5 5M15 7l5 5l-5 5",
  "book-open": "M3 5h6a3 3 0 0 1 3 3v11a2 2 0 0 0-2-2H3zM21 5h-6a3 3 0 0 0-3 3v11a2 2 0 0 1 2-2h7z",
  star: "M12 3l2.8 5.7l6.2.9l-4.5 4.4l1.1 6.2L12 17.3L6.4 20.2l1.1-6.2L3 9.6l6.2-.9z",
  heart: "M12 20s-7-4.5-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.5-7 10-7 10z",
  grid: "M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z",
} as const;

export type GlyphName = keyof typeof PATHS;

export const isGlyph = (name: string): name is GlyphName => Object.hasOwn(PATHS, name);

export function Glyph({ name, className }: { name: GlyphName; className?: string }): ReactElement {
  return (
    <LineIcon className={className ?? "filter-glyph"} box={24} size={16} stroke={2}>
      <path d={PATHS[name]} />
    </LineIcon>
  );
}
