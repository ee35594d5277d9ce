// The one way the interface draws an icon: a glyph of the icon library in
// the text colour, at one of three sizes, hidden from assistive technology
// (the control around it carries the name). A glyph is the library's plain
// shape data; its markup is written once and every icon of that glyph takes
// it as it is, so a list of a thousand rows builds no component per shape.
import type { IconNode } from "lucide";

export type IconGlyph = IconNode;
export type IconSize = "small" | "medium" | "large";

const SVG_NS = "http://www.w3.org/2000/svg";
const shapes = new WeakMap<IconGlyph, { __html: string }>();

const attribute = (value: string | number | undefined) =>
  String(value ?? "").replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

function shapesOf(glyph: IconGlyph): { __html: string } {
  let markup = shapes.get(glyph);
  if (!markup) {
    const html = glyph
      .map(([tag, attributes]) => {
        const written = Object.entries(attributes)
          .map(([name, value]) => ` ${name}="${attribute(value)}"`)
          .join("");
        return `<${tag}${written}/>`;
      })
      .join("");
    markup = { __html: html };
    shapes.set(glyph, markup);
  }
  return markup;
}

export function Icon({ glyph, size = "medium", className }: { glyph: IconGlyph; size?: IconSize; className?: string }) {
  const sized = size === "medium" ? "icon" : `icon icon-${size}`;
  return (
    <svg
      xmlns={SVG_NS}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className ? `${sized} ${className}` : sized}
      aria-hidden="true"
      focusable="false"
      dangerouslySetInnerHTML={shapesOf(glyph)}
    />
  );
}
