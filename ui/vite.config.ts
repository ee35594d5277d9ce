// Build of the interface (the files the program embeds) and the unit tests
// under jsdom.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The program's settings the interface needs, from the one configuration file.
const app = JSON.parse(readFileSync(new URL("../config/app.json", import.meta.url), "utf8"));
const settings = {
  version: app.version,
  webApp: app.settings.webApp,
  analytics: app.settings.analytics,
  analyticsKey: app.settings.analyticsKey,
  assetBucket: app.settings.assetBucket,
  assetRegion: app.settings.assetRegion,
  assetServiceDomain: app.settings.assetServiceDomain,
};

// The web view reads WOFF2: KaTeX's fonts are embedded in that format only.
const katexWoff2Only: Plugin = {
  name: "tessaron-katex-woff2-only",
  enforce: "pre",
  transform(code, id) {
    if (!/[\\/]katex[\\/]dist[\\/]katex(?:\.min)?\.css$/.test(id)) return null;
    return code.replace(/,\s*url\([^)]*\.(?:woff|ttf)\)\s*format\("(?:woff|truetype)"\)/g, "");
  },
};

// The markdown worker has no document: the packages that build on one in a
// page take their script-only form there.
const WORKER_FORMS: Record<string, string> = {
  "decode-named-character-reference": "decode-named-character-reference/index.js",
  "hast-util-from-html-isomorphic": "hast-util-from-html-isomorphic/index.js",
};
const workerForms: Plugin = {
  name: "tessaron-worker-forms",
  enforce: "pre",
  resolveId(source) {
    const form = WORKER_FORMS[source];
    return form ? fileURLToPath(new URL(`./node_modules/${form}`, import.meta.url)) : null;
  },
};

export default defineConfig({
  plugins: [react(), katexWoff2Only],
  worker: {
    format: "es",
    plugins: () => [workerForms],
  },
  define: {
    __TESSARON_SETTINGS__: JSON.stringify(settings),
    // A test build of the program may point the interface at the stand-in service.
    __TESSARON_TEST_HOOKS__: JSON.stringify(process.env.TESSARON_TEST_HOOKS === "1"),
  },
  // Built into the folder the build system names (TESSARON_UI_OUT), or by hand
  // into dist beside this file.
  build: {
    outDir: process.env.TESSARON_UI_OUT ?? "dist",
    emptyOutDir: true,
    target: "es2022",
    // Every module starts with the page: the web view reads them from memory.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // The program serves these files from memory, so a chunk's size costs no
    // download; the entry chunk carries the router and the frame with React.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["test/setup.ts"],
    // Room for a loaded machine; a test that passes ends as soon as it has.
    testTimeout: 20_000,
    restoreMocks: true,
    unstubGlobals: true,
  },
});
