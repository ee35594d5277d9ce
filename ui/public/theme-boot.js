// Applies the stored colour theme before the page is drawn. Every step is
// guarded: whatever fails, the document is left as it was.
(function () {
  var LIGHT = 0;
  var DARK = 1;
  var SYSTEM = 2;
  try {
    var stored = null;
    try {
      stored = window.localStorage.getItem("theme");
    } catch (e) {
      stored = null;
    }
    var prefersDark = true;
    try {
      prefersDark = window.matchMedia("(prefers-color-scheme: dark)").matches;
    } catch (e) {
      prefersDark = true;
    }
    var value = SYSTEM;
    if (stored !== null) {
      try {
        value = JSON.parse(stored);
      } catch (e) {
        value = SYSTEM;
      }
    }
    var theme;
    if (value === DARK) theme = "dark";
    else if (value === LIGHT) theme = "light";
    else theme = prefersDark ? "dark" : "light";
    var root = document.documentElement;
    root.classList.toggle("dark", theme === "dark");
    root.classList.toggle("light", theme === "light");
    root.setAttribute("data-theme", theme);
    root.style.setProperty("color-scheme", theme);
  } catch (e) {
    // leave the document untouched
  }
})();
