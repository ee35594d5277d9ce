#!/usr/bin/env node
// Writes the permission manifest (config/permissions/app-acl.json) and the main
// window's capability (config/capabilities/main.json) from the one description
// of the command surface, config/command-surface.json.
//
// Adding a command: add one entry to "commands" in config/command-surface.json
// ({"name", "runs": "main"|"task", "lane": "general"|"blocking", "subsystem":
// the src/ folder whose install registers it, "grant": "main"}), keeping the
// entries in the dispatcher table's order; add the same row to kCommandSurface
// (src/app/dispatcher.cpp) and register its handler in that subsystem. Then run
//   node tools/command-surface/generate.mjs --write
// to rewrite both permission files, and commit them with the description. A
// command with "grant": null has an allow and a deny permission but no handler
// and no grant; it carries no "runs", "lane" or "subsystem".
//
// Modes:
//   --write          rewrite the two files under config/
//   --check DIR      write the two files under DIR and compare them byte for
//                    byte with the ones under config/ (exit status 1 on a
//                    difference, naming the file and the first line that differs)
//   --surface FILE   read another description (default config/command-surface.json)
//   --config DIR     compare with or write to another config folder (default config/)
//
// The files are JSON.stringify(value, null, 2) plus one newline, with the keys
// in the order below; only Node's built-in modules are used.

import { mkdirSync, readFileSync, writeFileSync, existsSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const OUTPUTS = ["permissions/app-acl.json", "capabilities/main.json"];
const RUNS = ["main", "task"];
const LANES = ["general", "blocking"];

function fail(message) {
  process.stderr.write(`command-surface: ${message}\n`);
  process.exit(1);
}

function parseArgs(argv) {
  const options = { surface: join(root, "config/command-surface.json"), config: join(root, "config") };
  for (let i = 0; i < argv.length; ++i) {
    const flag = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`${flag} needs a value`);
      return argv[++i];
    };
    if (flag === "--write") options.write = true;
    else if (flag === "--check") options.check = resolve(value());
    else if (flag === "--surface") options.surface = resolve(value());
    else if (flag === "--config") options.config = resolve(value());
    else fail(`unknown argument ${flag}`);
  }
  if (!options.write === !options.check) fail("give exactly one of --write and --check DIR");
  return options;
}

// Refuses a description the two files could not be written from, naming the
// entry at fault.
function validate(surface) {
  const { commands, capability } = surface;
  if (!Array.isArray(commands)) fail('"commands" must be a list');
  if (!capability || typeof capability.identifier !== "string") fail('"capability" needs an "identifier"');
  for (const key of ["plugin", "scoped", "windows"])
    if (!Array.isArray(capability[key])) fail(`"capability.${key}" must be a list`);
  const seen = new Set();
  for (const command of commands) {
    const name = command?.name;
    if (typeof name !== "string" || !/^[a-z][a-z_]*$/.test(name)) fail(`bad command name ${JSON.stringify(name)}`);
    if (seen.has(name)) fail(`command ${name} is described twice`);
    seen.add(name);
    const known = ["name", "runs", "lane", "subsystem", "grant"];
    for (const key of Object.keys(command))
      if (!known.includes(key)) fail(`command ${name}: unknown key "${key}"`);
    if (command.grant === null) {
      for (const key of ["runs", "lane", "subsystem"])
        if (key in command) fail(`command ${name} is granted to nobody and has no handler, so no "${key}"`);
      continue;
    }
    if (command.grant !== capability.identifier)
      fail(`command ${name}: "grant" must be "${capability.identifier}" or null`);
    if (!RUNS.includes(command.runs)) fail(`command ${name}: "runs" must be one of ${RUNS.join(", ")}`);
    if (!LANES.includes(command.lane)) fail(`command ${name}: "lane" must be one of ${LANES.join(", ")}`);
    if (command.runs === "main" && command.lane !== "general")
      fail(`command ${name} runs on the main thread, so its lane is "general"`);
    const folder = join(root, "src", String(command.subsystem));
    if (typeof command.subsystem !== "string" || !existsSync(folder) || !statSync(folder).isDirectory())
      fail(`command ${name}: "subsystem" must name a folder under src/`);
  }
}

const kebab = (name) => name.replaceAll("_", "-");
const byteOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function appAcl(surface) {
  const names = surface.commands.map((c) => c.name).sort(byteOrder);
  return {
    key: "__app-acl__",
    default: null,
    permissionSets: [],
    permissions: names.flatMap((name) => [
      { identifier: `allow-${kebab(name)}`, commands: { allow: [name], deny: [] } },
      { identifier: `deny-${kebab(name)}`, commands: { allow: [], deny: [name] } },
    ]),
  };
}

function mainCapability(surface) {
  const { capability } = surface;
  const granted = surface.commands
    .filter((c) => c.grant === capability.identifier)
    .map((c) => `allow-${kebab(c.name)}`)
    .sort(byteOrder);
  return {
    identifier: capability.identifier,
    description: capability.description,
    windows: capability.windows,
    local: capability.local,
    permissions: [...granted, ...capability.plugin, ...capability.scoped],
  };
}

const text = (value) => JSON.stringify(value, null, 2) + "\n";

function firstDifference(a, b) {
  const left = a.split("\n");
  const right = b.split("\n");
  for (let i = 0; i < Math.max(left.length, right.length); ++i)
    if (left[i] !== right[i]) return { line: i + 1, generated: left[i], kept: right[i] };
  return null;
}

const options = parseArgs(process.argv.slice(2));
let surface;
try {
  surface = JSON.parse(readFileSync(options.surface, "utf8"));
} catch (e) {
  fail(`cannot read ${options.surface}: ${e.message}`);
}
validate(surface);
const files = { [OUTPUTS[0]]: text(appAcl(surface)), [OUTPUTS[1]]: text(mainCapability(surface)) };

if (options.write) {
  for (const [path, content] of Object.entries(files)) writeFileSync(join(options.config, path), content);
  process.exit(0);
}

let differ = false;
for (const [path, content] of Object.entries(files)) {
  const out = join(options.check, path);
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, content);
  const keptPath = join(options.config, path);
  const kept = existsSync(keptPath) ? readFileSync(keptPath) : Buffer.alloc(0);
  if (kept.equals(Buffer.from(content, "utf8"))) continue;
  differ = true;
  const d = firstDifference(content, kept.toString("utf8")) ?? { line: "?", generated: "", kept: "" };
  process.stderr.write(
    `command-surface: ${keptPath} differs from the one generated into ${out}\n` +
      `  line ${d.line}: generated ${JSON.stringify(d.generated)}, kept ${JSON.stringify(d.kept)}\n`,
  );
}
if (differ) fail("the permission files do not match config/command-surface.json; run generate.mjs --write");
