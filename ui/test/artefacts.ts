// Where a test suite keeps its screenshots: a folder of its own under the
// test build's artefacts, or under TESSARON_UI_ARTEFACTS when that is set.
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

export function artefactFolder(suite: string): string {
  return resolve(process.env.TESSARON_UI_ARTEFACTS ?? fileURLToPath(new URL("../../build-test/ui/artefacts", import.meta.url)), suite);
}
