// Builds the browser tests' harness pages into the folder named on the
// command line, once for all the shards of the browser tests that serve it.
import { buildHarness } from "./harness";

const folder = process.argv[2];
if (!folder) {
  console.error("usage: vite-node browser/build-harness.ts FOLDER");
  process.exit(2);
}
await buildHarness(folder);
console.log(`The harness pages are built in ${folder}`);
