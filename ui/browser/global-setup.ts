// Builds and serves the harness page once for every browser test file. A
// folder built beforehand (TESSARON_BROWSER_HARNESS, as the shards of the
// browser tests share one build) is served as it is and kept.
import { existsSync } from "node:fs";
import { join } from "node:path";
import type { TestProject } from "vitest/node";
import { buildHarness, CHROMIUM, HARNESS_ENTRY, removeFolder, serve } from "./harness";

declare module "vitest" {
  export interface ProvidedContext {
    harnessUrl: string;
    chromium: boolean;
  }
}

export default async function setup(project: TestProject) {
  if (!existsSync(CHROMIUM)) {
    console.log(`SKIPPED: ${CHROMIUM} is not installed (scripts/install-deps installs it)`);
    project.provide("chromium", false);
    project.provide("harnessUrl", "");
    return;
  }
  const prebuilt = process.env.TESSARON_BROWSER_HARNESS;
  const folder = prebuilt && existsSync(join(prebuilt, HARNESS_ENTRY)) ? prebuilt : await buildHarness();
  const server = await serve(folder, HARNESS_ENTRY);
  project.provide("chromium", true);
  project.provide("harnessUrl", `${server.url}browser/`);
  return async () => {
    await server.close();
    if (folder !== prebuilt) removeFolder(folder);
  };
}
