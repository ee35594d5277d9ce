// Builds and serves the harness page once for every browser test file.
import { existsSync } from "node:fs";
import type { TestProject } from "vitest/node";
import { buildHarness, CHROMIUM, removeFolder, serve } from "./harness";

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
  const folder = await buildHarness();
  const server = await serve(folder, "browser/index.html");
  project.provide("chromium", true);
  project.provide("harnessUrl", `${server.url}browser/`);
  return async () => {
    await server.close();
    removeFolder(folder);
  };
}
