// Build of the interface (the files the program embeds) and the unit tests
// under jsdom.
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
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
