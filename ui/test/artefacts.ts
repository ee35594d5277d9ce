// Where a test suite keeps its screenshots: a folder of its own under
// TESSARON_UI_ARTEFACTS, or else under the artefacts of the build whose copy of
// the sources the tests run in (<build>/ui-work/ui: <build>/ui/artefacts).
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

export function artefactFolder(suite: string): string {
  return resolve(process.env.TESSARON_UI_ARTEFACTS ?? fileURLToPath(new URL("../../../ui/artefacts", import.meta.url)), suite);
}
