// The browser tests: the interface on the fake host in Debian's chromium.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["browser/**/*.test.ts"],
    globalSetup: ["browser/global-setup.ts"],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // A poll waits for what a loaded machine may draw late; the default second is too short there.
    expect: { poll: { timeout: 10_000 } },
  },
});
