// The one way the interface draws an icon: a glyph of the icon library in
// the text colour, at one of three sizes, hidden from assistive technology
// (the control around it carries the name).
import type { LucideIcon } from "lucide-react";

export type IconSize = "small" | "medium" | "large";

export function Icon({ glyph: Glyph, size = "medium", className }: { glyph: LucideIcon; size?: IconSize; className?: string }) {
  const sized = size === "medium" ? "icon" : `icon icon-${size}`;
  return <Glyph className={className ? `${sized} ${className}` : sized} aria-hidden="true" focusable="false" />;
}
