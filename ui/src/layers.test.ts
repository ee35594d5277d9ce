// The interface's import layers: the tree as it stands keeps them, and a copy
// of it with one import added is refused with a fault that names the import.
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { checkLayers } from "../test/import-layers.mjs";

const SRC = __dirname;
const SCRIPT = join(__dirname, "../test/import-layers.mjs");

// One copy of the tree for every case; each case puts its line at the top
// of one file and takes it away again.
let copy = "";
beforeAll(() => {
  copy = join(mkdtempSync(join(tmpdir(), "layers-")), "src");
  cpSync(SRC, copy, { recursive: true });
});
afterAll(() => rmSync(dirname(copy), { recursive: true, force: true }));

/** Runs `check` over the copy with `line` put at the top of `file` (created when missing). */
function withLine<T>(file: string, line: string, check: (src: string) => T): T {
  const path = join(copy, file);
  const before = existsSync(path) ? readFileSync(path, "utf8") : null;
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, `${line}\n${before ?? ""}`);
  try {
    return check(copy);
  } finally {
    if (before === null) rmSync(path);
    else writeFileSync(path, before);
  }
}

const faultsOf = (file: string, line: string) => withLine(file, line, (src) => checkLayers(src).faults);

describe("the import layers of ui/src", () => {
  it("hold for the tree as it stands", () => {
    expect(checkLayers(SRC).faults).toEqual([]);
  });

  it.each([
    [
      "a static import of an area above",
      "items/filter.ts",
      'import { LineIcon } from "../history/icons";',
      [
        'items/filter.ts:1 imports "../history/icons" (history/icons.tsx): items may not import from history, an area above it',
        "the areas app, history, items import each other in a cycle",
      ],
    ],
    [
      "a type-only import of an area above",
      "items/state.ts",
      'import type { Application } from "../app/application";',
      [
        'items/state.ts:1 imports "../app/application" (app/application.ts): items may not import from app, an area above it',
        "the areas app, items import each other in a cycle",
      ],
    ],
    [
      "a dynamic import of an area above",
      "host/storage-url.ts",
      'export const later = () => import("../settings/theme");',
      [
        'host/storage-url.ts:1 imports "../settings/theme" (settings/theme.ts): host may not import from settings, an area above it',
        "the areas host, settings import each other in a cycle",
      ],
    ],
    [
      "a worker loaded from an area above",
      "items/filter.ts",
      // written so that this file does not load the worker itself
      `export const worker = new ${"URL"}("../history/render/markdown-worker.ts", import.meta.url);`,
      [
        'items/filter.ts:1 imports "../history/render/markdown-worker.ts" (history/render/markdown-worker.ts): items may not import from history, an area above it',
        "the areas app, history, items import each other in a cycle",
      ],
    ],
    [
      "the host contract reaching into items",
      "host/contract.ts",
      'import "../items/filter";',
      [
        'host/contract.ts:1 imports "../items/filter" (items/filter.ts): host may not import from items, an area above it',
        "the areas host, items, settings import each other in a cycle",
      ],
    ],
    [
      "the desktop host reaching into items",
      "host/desktop.ts",
      'import "../items/filter";',
      [
        'host/desktop.ts:1 imports "../items/filter" (items/filter.ts): host may not import from items, an area above it',
        "the areas host, items, settings import each other in a cycle",
      ],
    ],
    [
      "production code using a fixture",
      "views/App.tsx",
      'import "../testing/captures";',
      ['views/App.tsx:1 imports "../testing/captures" (testing/captures.ts): only tests may import from testing/'],
    ],
    [
      "two files of one area importing each other",
      "items/filter.ts",
      'import "./state";',
      ["the files items/filter.ts, items/state.ts import each other in a cycle"],
    ],
    ["an import of no file", "items/filter.ts", 'import "./nowhere";', ['items/filter.ts:1 imports "./nowhere", which names no file']],
    [
      "a folder outside the layer order",
      "extra/thing.ts",
      'import "../shared/keys";',
      ['extra/thing.ts:1 imports "../shared/keys" (shared/keys.ts): the area "extra" is not in the layer order'],
    ],
  ])("refuse %s", (_case, file, line, faults) => {
    expect(faultsOf(file, line)).toEqual(faults);
  });

  it.each([
    ["a test importing an area above its own", "items/filter.test.ts", 'import "../history/icons";'],
    ["a test importing a fixture", "views/App.test.tsx", 'import "../testing/captures";'],
    ["an area importing one below it", "history/icons.tsx", 'import "../items/filter";'],
  ])("allow %s", (_case, file, line) => {
    expect(faultsOf(file, line)).toEqual([]);
  });

  // The script loads the TypeScript scanner afresh, which a loaded machine takes its time over.
  it("run as a script, exit 1 and name the import", { timeout: 60_000 }, () => {
    const failure = withLine("items/filter.ts", 'import "../views/App";', (src) => {
      try {
        execFileSync(process.execPath, [SCRIPT, src], { encoding: "utf8", stdio: "pipe" });
        return null;
      } catch (error) {
        return error as { status: number; stderr: string };
      }
    });
    expect(failure?.status).toBe(1);
    expect(failure?.stderr).toContain('items/filter.ts:1 imports "../views/App" (views/App.tsx): items may not import from views');
  });
});
