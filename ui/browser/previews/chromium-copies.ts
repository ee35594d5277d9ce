// HTML exactly as chromium (Debian 12) puts it on the X clipboard, copied
// from pages under Xvfb: a selection of a heading and the table below it, and
// an image's "Copy image" (its address, which a preview cannot load, and its
// alt text; the picture itself comes as a PNG beside it).

/** Ctrl+A, Ctrl+C on a page holding an h1 and a bordered table of four rows. */
export const CHROMIUM_HEADING_TABLE =
  "<h1 style=\"color: rgb(0, 0, 0); font-family: &quot;Times New Roman&quot;; font-style: normal; font-variant-ligatures: normal; font-variant-caps: normal; letter-spacing: normal; orphans: 2; text-align: start; text-indent: 0px; text-transform: none; widows: 2; word-spacing: 0px; -webkit-text-stroke-width: 0px; white-space: normal; text-decoration-thickness: initial; text-decoration-style: initial; text-decoration-color: initial;\">Quarterly figures</h1><table border=\"1\" style=\"color: rgb(0, 0, 0); font-family: &quot;Times New Roman&quot;; font-size: medium; font-style: normal; font-variant-ligatures: normal; font-variant-caps: normal; font-weight: 400; letter-spacing: normal; orphans: 2; text-align: start; text-transform: none; widows: 2; word-spacing: 0px; -webkit-text-stroke-width: 0px; white-space: normal; text-decoration-thickness: initial; text-decoration-style: initial; text-decoration-color: initial;\"><thead><tr><th>Region</th><th>Q1</th><th>Q2</th></tr></thead><tbody><tr><td>North</td><td>1,204</td><td>1,388</td></tr><tr><td>South</td><td>987</td><td>1,045</td></tr><tr><td>East</td><td>1,530</td><td>1,602</td></tr><tr><td>West</td><td>760</td><td>812</td></tr></tbody></table>";

/** "Copy image" on a 120x80 picture with an alt text. */
export const CHROMIUM_COPY_IMAGE = "<img src=\"http://127.0.0.1:8765/pic.png\" alt=\"A red test card\"/>";
