// The interface's import layers: reads every module under ui/src, resolves its
// relative imports (static, type-only, re-exports, dynamic import() and worker
// URLs) to files, maps each file to its area, and reports any import from an
// area above the importer's, any cycle between areas, any cycle between
// files, and any production file that reaches into testing/.
//
//   node test/import-layers.mjs [src folder]          checks, exit 1 on a fault
//   node test/import-layers.mjs --graph [src folder]  prints the area graph too
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

/** The areas from the bottom up: an area may import only from itself and the areas below it. */
export const LAYERS = ["shared", "service", "host", "settings", "account", "items", "app", "history", "views", "main.tsx"];

/** Fakes and fixtures: they may import anything, and only tests may import them. */
export const TESTING = "testing";

const MODULE = /\.(ts|tsx|mts|js|mjs)$/;
const TEST = /\.test\.(ts|tsx)$/;
const EXTENSIONS = ["", ".ts", ".tsx", ".mts", ".js", ".mjs", "/index.ts", "/index.tsx"];
const WORKER_URL = /new\s+URL\(\s*(["'])(\.{1,2}\/[^"']+)\1\s*,\s*import\.meta\.url/g;

function walk(folder) {
  const files = [];
  for (const name of readdirSync(folder).sort()) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) files.push(...walk(path));
    else if (MODULE.test(name) && !name.endsWith(".d.ts")) files.push(path);
  }
  return files;
}

/** The relative specifiers a module names, in the order they appear. */
export function specifiersOf(text) {
  const found = ts.preProcessFile(text, true, true).importedFiles.map((f) => f.fileName);
  for (const match of text.matchAll(WORKER_URL)) found.push(match[2]);
  return found.filter((s) => s.startsWith("./") || s.startsWith("../"));
}

function resolveSpecifier(fromFile, specifier) {
  const base = resolve(dirname(fromFile), specifier.replace(/\?.*$/, ""));
  for (const ext of EXTENSIONS) {
    const candidate = base + ext;
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/** A file's area: its first folder under src, or the file's own name at the top. */
export function areaOf(path) {
  return path.split("/")[0];
}

/** Strongly connected groups of more than one node (Tarjan). */
function cyclesOf(nodes, edgesOf) {
  let index = 0;
  const indexes = new Map();
  const lows = new Map();
  const stack = [];
  const onStack = new Set();
  const groups = [];
  function visit(node) {
    indexes.set(node, index);
    lows.set(node, index);
    index += 1;
    stack.push(node);
    onStack.add(node);
    for (const next of edgesOf(node)) {
      if (!indexes.has(next)) {
        visit(next);
        lows.set(node, Math.min(lows.get(node), lows.get(next)));
      } else if (onStack.has(next)) {
        lows.set(node, Math.min(lows.get(node), indexes.get(next)));
      }
    }
    if (lows.get(node) === indexes.get(node)) {
      const group = [];
      let member;
      do {
        member = stack.pop();
        onStack.delete(member);
        group.push(member);
      } while (member !== node);
      if (group.length > 1) groups.push(group.sort());
    }
  }
  for (const node of nodes) if (!indexes.has(node)) visit(node);
  return groups;
}

/**
 * Reads the tree under `src` and answers its imports and the faults found.
 * Each import is {from, to, specifier, line} with paths relative to `src`.
 */
export function checkLayers(src) {
  const root = resolve(src);
  const faults = [];
  const imports = [];
  const rel = (path) => relative(root, path).split(sep).join("/");
  for (const file of walk(root)) {
    const text = readFileSync(file, "utf8");
    const lines = text.split("\n");
    for (const specifier of specifiersOf(text)) {
      const from = rel(file);
      const line = lines.findIndex((l) => l.includes(`"${specifier}"`) || l.includes(`'${specifier}'`)) + 1;
      // What lies outside src (the tests' own support, the public files) has no area.
      if (rel(resolve(dirname(file), specifier)).startsWith("../")) continue;
      const target = resolveSpecifier(file, specifier);
      if (target === null) {
        faults.push(`${from}:${line} imports "${specifier}", which names no file`);
        continue;
      }
      const to = rel(target);
      imports.push({ from, to, specifier, line, test: TEST.test(from) });
    }
  }

  const rank = (area) => LAYERS.indexOf(area);
  for (const i of imports) {
    const [fromArea, toArea] = [areaOf(i.from), areaOf(i.to)];
    const where = `${i.from}:${i.line} imports "${i.specifier}" (${i.to})`;
    const unranked = (i.test ? [toArea] : [fromArea, toArea]).filter((a) => a !== TESTING && rank(a) < 0);
    for (const area of new Set(unranked)) faults.push(`${where}: the area "${area}" is not in the layer order`);
    if (toArea === TESTING && fromArea !== TESTING && !i.test) {
      faults.push(`${where}: only tests may import from testing/`);
    }
    if (i.test || unranked.length > 0 || fromArea === TESTING || toArea === TESTING || fromArea === toArea) continue;
    if (rank(toArea) > rank(fromArea)) {
      faults.push(`${where}: ${fromArea} may not import from ${toArea}, an area above it`);
    }
  }

  // Cycles count the shipped modules only: a test may import what its subject
  // imports. Between areas, a cycle always holds an upward import reported
  // above; naming the areas it ties together shows how far the fault reaches.
  const shipped = imports.filter((i) => !i.test);
  const areaEdges = new Map();
  for (const i of shipped) {
    const [a, b] = [areaOf(i.from), areaOf(i.to)];
    if (a === b || a === TESTING || b === TESTING) continue;
    if (!areaEdges.has(a)) areaEdges.set(a, new Set());
    areaEdges.get(a).add(b);
  }
  for (const group of cyclesOf([...areaEdges.keys()], (a) => areaEdges.get(a) ?? [])) {
    faults.push(`the areas ${group.join(", ")} import each other in a cycle`);
  }
  const fileEdges = new Map();
  for (const i of shipped) {
    if (!fileEdges.has(i.from)) fileEdges.set(i.from, new Set());
    fileEdges.get(i.from).add(i.to);
  }
  for (const group of cyclesOf([...fileEdges.keys()], (f) => fileEdges.get(f) ?? [])) {
    faults.push(`the files ${group.join(", ")} import each other in a cycle`);
  }
  return { imports, faults };
}

/** The shipped imports between areas as "from -> to: imports / files" lines. */
export function areaGraph(imports) {
  const edges = new Map();
  for (const i of imports) {
    if (i.test) continue;
    const [a, b] = [areaOf(i.from), areaOf(i.to)];
    if (a === b) continue;
    const key = `${a} -> ${b}`;
    const edge = edges.get(key) ?? { count: 0, files: new Set() };
    edge.count += 1;
    edge.files.add(i.from);
    edges.set(key, edge);
  }
  return [...edges.entries()]
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([key, e]) => `${key}: ${e.count} / ${e.files.size}`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const graph = args.includes("--graph");
  const src = args.find((a) => !a.startsWith("--")) ?? fileURLToPath(new URL("../src", import.meta.url));
  const { imports, faults } = checkLayers(src);
  if (graph) console.log(areaGraph(imports).join("\n"));
  for (const fault of faults) console.error(fault);
  process.exit(faults.length === 0 ? 0 : 1);
}
