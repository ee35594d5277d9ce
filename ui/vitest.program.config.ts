// Interface roads in the real program (Xvfb and WebKitWebDriver).
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["program/**/*.test.ts"],
    testTimeout: 90_000,
    hookTimeout: 180_000,
    fileParallelism: false,
    // A poll waits for what a loaded machine may draw late; the default second is too short there.
    expect: { poll: { timeout: 10_000 } },
  },
});
