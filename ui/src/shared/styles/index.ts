// The interface's look, loaded once by every page before its components:
// the typeface (Latin subset, weights 400 to 700, as WOFF2 with WOFF beside
// it), the one emoji face, the design tokens and the base layer.
import "@fontsource/inter/latin-400.css";
import "@fontsource/inter/latin-500.css";
import "@fontsource/inter/latin-600.css";
import "@fontsource/inter/latin-700.css";
import "./emoji.css";
import "./tokens.css";
import "./base.css";
