// Build of the interface (the files the program embeds) and the unit tests
// under jsdom.
import { readFileSync } from "node:fs";
import react from "@vitejs/plugin-react";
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

export default defineConfig({
  plugins: [react()],
  define: { __TESSARON_SETTINGS__: JSON.stringify(settings) },
  // Built into the folder the build system names, ui/dist otherwise.
  build: {
    outDir: process.env.TESSARON_UI_OUT ?? "dist",
    emptyOutDir: true,
    target: "es2022",
    // Every module starts with the page: the web view reads them from memory.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["test/setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
