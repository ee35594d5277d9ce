// The glyphs of the search bar, the filter menu and the chips, by name (a
// collection's stored icon is one of these names); decorative only, so
// hidden from assistive technology.
import {
  AppWindow,
  BookOpen,
  Briefcase,
  Calendar,
  Check,
  ChevronLeft,
  ChevronRight,
  Code,
  Folder,
  Heart,
  Inbox,
  LayoutGrid,
  Plus,
  ListFilter,
  Search,
  Star,
  Tag,
  Type,
  X,
} from "lucide";
import type { ReactElement } from "react";
import { Icon, type IconGlyph } from "../../shared/icons";

const GLYPHS = {
  search: Search,
  filter: ListFilter,
  close: X,
  chevron: ChevronRight,
  back: ChevronLeft,
  check: Check,
  tag: Tag,
  calendar: Calendar,
  app: AppWindow,
  type: Type,
  collection: Folder,
  folder: Folder,
  inbox: Inbox,
  briefcase: Briefcase,
  code: Code,
  "book-open": BookOpen,
  star: Star,
  heart: Heart,
  grid: LayoutGrid,
  plus: Plus,
} as const satisfies Record<string, IconGlyph>;

export type GlyphName = keyof typeof GLYPHS;

export const isGlyph = (name: string): name is GlyphName => Object.hasOwn(GLYPHS, name);

export function Glyph({ name, className }: { name: GlyphName; className?: string }): ReactElement {
  return <Icon glyph={GLYPHS[name]} size="small" className={className ?? "filter-glyph"} />;
}
