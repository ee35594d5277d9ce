// The app menu's icon: a custom icon that may be drawn as a decorative
// image, the product logo for "tessaron" and for any custom value that may
// not, otherwise the collection glyph of the chosen name; for an enterprise
// account, a small dot at its lower right corner.
import { Glyph } from "../../history/search/glyphs";
import type { AppMenuIcon as AppMenuIconValue } from "../../settings/registry";
import { Logo } from "../../shared/Logo";
import { drawableIcon } from "./convert";
import "./app-menu-icon.css";

export function AppMenuIcon({ value, enterprise = false }: { value: AppMenuIconValue; enterprise?: boolean }) {
  const custom = drawableIcon(value);
  const face =
    custom !== null ? (
      <img src={custom} alt="" className="app-menu-face-image" />
    ) : value.kind === "builtin" && value.name !== "tessaron" ? (
      <Glyph name={value.name} className="app-menu-face-glyph" />
    ) : (
      <Logo className="app-menu-face-logo" size={20} />
    );
  return (
    <span className="app-menu-face">
      {face}
      {enterprise && <span className="app-menu-face-dot" />}
    </span>
  );
}
