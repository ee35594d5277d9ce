// The data layer against the real native side: tessaron-invoke's dispatcher
// and item store on a private data folder (TESSARON_INVOKE names the tool).
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["native/**/*.test.ts"],
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
