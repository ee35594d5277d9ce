#!/usr/bin/env node
// Writes every file that names the application's commands from the one
// description of the command surface, config/command-surface.json:
//   config/permissions/app-acl.json          the permission manifest
//   config/capabilities/main.json            the main window's capability
//   src/app/include/tessaron/app/command_surface.hpp
//                                            the dispatcher table, the cmd::
//                                            names and the events
//   ui/src/host/generated/commands.ts        the interface's typed calls: the
//                                            argument and reply maps, one
//                                            function per command, and the
//                                            shell's plug-in calls
//   ui/src/host/generated/records.ts         the record types the calls name,
//                                            from "records"
// All five are checked in; the test command_surface_files compares them byte
// for byte with what this writes.
//
// Adding a command: add one entry to "commands" in config/command-surface.json
//   {"name", "runs": "main"|"task", "lane": "general"|"blocking",
//    "subsystem": the src/ folder whose install registers it, "grant": "main",
//    "args": [[key, TypeScript type], ...] in the order the handler reads them
//            (a key ending in "?" may be absent or null),
//    "result": the TypeScript type of its reply}
// ("interface": false when the interface never calls it; a record type named
// in "args" or "result" is described under "records"). Then run
//   node tools/command-surface/generate.mjs --write
// register its handler in that subsystem with set_handler(cmd::<name>, ...)
// and call it from the interface through nativeCommands(channel).<camelName>.
// A command with "grant": null has an allow and a deny permission but no
// handler and no grant; it carries nothing but its name. The test
// command_surface_consistency tells what is still missing.
//
// Adding a field to a record: add [key, type] to its "fields" where the
// native writer writes it (or its reader reads it), run --write, and change
// the native reader or writer; command_records_tests fails until both sides
// carry it in the same place.
//
// Modes:
//   --write          rewrite the files in the source tree
//   --check DIR      write the files under DIR (same relative paths) and compare
//                    them byte for byte with the source tree's (exit status 1
//                    on a difference, naming the file and the first line)
//   --surface FILE   read another description (default config/command-surface.json)
//   --root DIR       the tree to write into or compare with (default: this repository)
//
// The JSON files are JSON.stringify(value, null, 2) plus one newline, with the
// keys in the order below; only Node's built-in modules are used.

import { mkdirSync, readFileSync, writeFileSync, existsSync, statSync } from "node:fs";
import { dirname, join, posix, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repository = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const OUTPUTS = {
  acl: "config/permissions/app-acl.json",
  capability: "config/capabilities/main.json",
  header: "src/app/include/tessaron/app/command_surface.hpp",
  client: "ui/src/host/generated/commands.ts",
  records: "ui/src/host/generated/records.ts",
};
const RUNS = ["main", "task"];
const LANES = ["general", "blocking"];
// Type names of TypeScript itself; every other capitalised name in a type is
// a record described under "records".
const BUILTIN_TYPES = new Set(["Array", "ArrayBuffer", "Partial", "Readonly", "Record", "Required", "Uint8Array"]);

class DescriptionError extends Error {}

function fail(message) {
  throw new DescriptionError(message);
}

function parseArgs(argv) {
  const options = { root: repository };
  for (let i = 0; i < argv.length; ++i) {
    const flag = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`${flag} needs a value`);
      return argv[++i];
    };
    if (flag === "--write") options.write = true;
    else if (flag === "--check") options.check = resolve(value());
    else if (flag === "--surface") options.surface = resolve(value());
    else if (flag === "--root") options.root = resolve(value());
    else fail(`unknown argument ${flag}`);
  }
  if (!options.write === !options.check) fail("give exactly one of --write and --check DIR");
  options.surface ??= join(options.root, "config/command-surface.json");
  return options;
}

// The capitalised names a type expression uses, string literals left out.
function typeNames(type) {
  return [...type.replace(/"[^"]*"/g, "").matchAll(/\b[A-Z][A-Za-z0-9]*\b/g)].map((m) => m[0]);
}

function validateArgs(owner, args, records) {
  if (args === "bytes") return;
  if (!Array.isArray(args)) fail(`${owner}: "args" must be a list of [key, type] pairs`);
  const keys = new Set();
  for (const pair of args) {
    if (!Array.isArray(pair) || pair.length !== 2 || pair.some((part) => typeof part !== "string"))
      fail(`${owner}: each argument is a [key, TypeScript type] pair`);
    const key = pair[0].replace(/\?$/, "");
    if (!/^[a-z][A-Za-z0-9]*$/.test(key)) fail(`${owner}: bad argument key ${JSON.stringify(pair[0])}`);
    if (keys.has(key)) fail(`${owner}: argument ${key} is described twice`);
    keys.add(key);
    validateType(`${owner} argument ${key}`, pair[1], records);
  }
}

function validateType(owner, type, records) {
  if (typeof type !== "string" || type.trim() === "") fail(`${owner}: the type must be a TypeScript type`);
  for (const name of typeNames(type))
    if (!BUILTIN_TYPES.has(name) && !records.has(name)) fail(`${owner}: type ${name} is not described under "records"`);
}

const RECORD_KEYS = ["about", "type", "fields", "extends"];
const FIELD_OPTIONS = ["interface", "about"];

// The described record names, once each description is whole: a "type" or
// "fields" (with an optional "extends" of a record with fields), each field a
// [key, type] pair with an optional options object.
function validateRecords(described) {
  if (!described || typeof described !== "object" || Array.isArray(described))
    fail('"records" must map each record name to its description');
  const names = new Set(Object.keys(described));
  for (const [name, record] of Object.entries(described)) {
    if (!/^[A-Z][A-Za-z0-9]*$/.test(name) || BUILTIN_TYPES.has(name)) fail(`bad record name ${JSON.stringify(name)}`);
    if (!record || typeof record !== "object" || Array.isArray(record)) fail(`record ${name}: the description is an object`);
    for (const key of Object.keys(record)) if (!RECORD_KEYS.includes(key)) fail(`record ${name}: unknown key "${key}"`);
    if ("about" in record && typeof record.about !== "string") fail(`record ${name}: "about" is a text`);
    if ("type" in record === "fields" in record) fail(`record ${name}: give exactly one of "type" and "fields"`);
    if ("type" in record) {
      if ("extends" in record) fail(`record ${name}: a "type" extends nothing`);
      validateType(`record ${name}`, record.type, names);
      continue;
    }
    if ("extends" in record && !Array.isArray(described[record.extends]?.fields))
      fail(`record ${name}: "extends" must name a record with "fields"`);
    if (!Array.isArray(record.fields)) fail(`record ${name}: "fields" must be a list`);
    const keys = new Set();
    for (const field of record.fields) {
      if (!Array.isArray(field) || field.length < 2 || field.length > 3 || typeof field[0] !== "string")
        fail(`record ${name}: each field is [key, TypeScript type] or [key, type, options]`);
      const key = field[0].replace(/\?$/, "");
      if (!/^[a-z][A-Za-z0-9]*$/.test(key)) fail(`record ${name}: bad field key ${JSON.stringify(field[0])}`);
      if (keys.has(key)) fail(`record ${name}: field ${key} is described twice`);
      keys.add(key);
      validateType(`record ${name} field ${key}`, field[1], names);
      const options = field[2] ?? {};
      if (typeof options !== "object" || Array.isArray(options)) fail(`record ${name} field ${key}: the options are an object`);
      for (const option of Object.keys(options))
        if (!FIELD_OPTIONS.includes(option)) fail(`record ${name} field ${key}: unknown option "${option}"`);
      if ("interface" in options && options.interface !== false) fail(`record ${name} field ${key}: "interface" is given only as false`);
      if ("about" in options && typeof options.about !== "string") fail(`record ${name} field ${key}: "about" is a text`);
    }
  }
  return names;
}

// Refuses a description the files could not be written from, naming the
// entry at fault.
export function validate(surface, root) {
  const { commands, capability } = surface;
  if (!Array.isArray(commands)) fail('"commands" must be a list');
  if (!capability || typeof capability.identifier !== "string") fail('"capability" needs an "identifier"');
  for (const key of ["plugin", "scoped", "windows"])
    if (!Array.isArray(capability[key])) fail(`"capability.${key}" must be a list`);
  const records = validateRecords(surface.records);
  const seen = new Set();
  for (const command of commands) {
    const name = command?.name;
    if (typeof name !== "string" || !/^[a-z][a-z_]*$/.test(name)) fail(`bad command name ${JSON.stringify(name)}`);
    if (seen.has(name)) fail(`command ${name} is described twice`);
    seen.add(name);
    const known = ["name", "runs", "lane", "subsystem", "grant", "args", "result", "interface"];
    for (const key of Object.keys(command))
      if (!known.includes(key)) fail(`command ${name}: unknown key "${key}"`);
    if (command.grant === null) {
      for (const key of known.slice(1))
        if (key !== "grant" && key in command) fail(`command ${name} is granted to nobody and has no handler, so no "${key}"`);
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
    if (command.args === "bytes") fail(`command ${name}: an application command takes JSON arguments`);
    validateArgs(`command ${name}`, command.args, records);
    validateType(`command ${name} result`, command.result, records);
    if ("interface" in command && command.interface !== false)
      fail(`command ${name}: "interface" is given only as false`);
  }
  const calls = new Set();
  for (const call of surface.plugin_calls ?? []) {
    const name = call?.name;
    if (typeof name !== "string" || !/^plugin:[a-z]+\|[a-z_]+$/.test(name)) fail(`bad plug-in call ${JSON.stringify(name)}`);
    if (calls.has(name)) fail(`plug-in call ${name} is described twice`);
    calls.add(name);
    validateArgs(`plug-in call ${name}`, call.args, records);
    validateType(`plug-in call ${name} result`, call.result, records);
  }
  const events = new Set();
  for (const event of surface.events ?? []) {
    if (typeof event?.name !== "string" || !/^[a-z][A-Za-z_]*$/.test(event.name)) fail(`bad event ${JSON.stringify(event?.name)}`);
    if (typeof event.kind !== "string" || !/^[a-z][a-z_]*$/.test(event.kind)) fail(`event ${event.name}: bad "kind"`);
    if (events.has(event.name)) fail(`event ${event.name} is described twice`);
    events.add(event.name);
  }
}

const kebab = (name) => name.replaceAll("_", "-");
const byteOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const granted = (surface) => surface.commands.filter((c) => c.grant !== null);
const camel = (name) => name.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());
const pascal = (name) => camel(name).replace(/^[a-z]/, (letter) => letter.toUpperCase());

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
  const permissions = surface.commands
    .filter((c) => c.grant === capability.identifier)
    .map((c) => `allow-${kebab(c.name)}`)
    .sort(byteOrder);
  return {
    identifier: capability.identifier,
    description: capability.description,
    windows: capability.windows,
    local: capability.local,
    permissions: [...permissions, ...capability.plugin, ...capability.scoped],
  };
}

const json = (value) => JSON.stringify(value, null, 2) + "\n";

const HOW_TO_ADD = [
  "Adding a command: one entry in config/command-surface.json (its name, how",
  "it runs, its lane, its subsystem, its grant, its arguments in the order the",
  "handler reads them and the type of its reply), then",
  "  node tools/command-surface/generate.mjs --write",
  "its handler in that subsystem, registered with set_handler(cmd::<name>, ...),",
  "and its callers in the interface through nativeCommands(channel).<camelName>.",
];

function header(surface) {
  const rows = granted(surface);
  const ungranted = surface.commands.filter((c) => c.grant === null).map((c) => c.name);
  const events = surface.events ?? [];
  const lines = [
    "#pragma once",
    "",
    "// Generated by tools/command-surface/generate.mjs from config/command-surface.json;",
    "// do not edit: change the description and run the generator with --write.",
    "//",
    "// The command surface of the dispatcher: every command with a handler, how",
    "// it runs and its lane, in the description's order; the names to register",
    "// handlers by (cmd::items_get_page and so on: a name outside the description",
    "// does not compile); the described commands granted to nobody; and the",
    "// events the program sends to the page.",
    "//",
    ...HOW_TO_ADD.map((line) => `// ${line}`.trimEnd()),
    "",
    "#include <array>",
    "#include <cstddef>",
    "#include <cstdint>",
    "#include <string_view>",
    "",
    '#include "tessaron/app/runtime.hpp"',
    "",
    "namespace tessaron::app {",
    "",
    "// Inline on the main thread, or as a task on the task runtime.",
    "enum class Runs { main, task };",
    "",
    "// The commands with a handler, in the order of kCommandSurface.",
    "enum class Command : std::uint8_t {",
    ...rows.map((c) => `  ${c.name},`),
    "};",
    "",
    "struct CommandRow {",
    "  std::string_view name;",
    "  Runs runs;",
    "  runtime::Lane lane;",
    "};",
    "",
    "// The number of commands of the surface.",
    `inline constexpr std::size_t kCommandCount = ${rows.length};`,
    "",
    "// The whole command surface, one row per Command in its order.",
    "inline constexpr std::array<CommandRow, kCommandCount> kCommandSurface = {{",
    ...rows.map((c) => `    {"${c.name}", Runs::${c.runs}, runtime::Lane::${c.lane}},`),
    "}};",
    "",
    "// Described commands without a handler, granted to nobody.",
    `inline constexpr std::array<std::string_view, ${ungranted.length}> kUngrantedCommands = {`,
    ...ungranted.map((name) => `    "${name}",`),
    "};",
    "",
    "constexpr std::string_view command_name(Command command) {",
    "  return kCommandSurface[static_cast<std::size_t>(command)].name;",
    "}",
    "",
    "// cmd::items_get_page and so on.",
    "namespace cmd {",
    "using enum Command;",
    "}  // namespace cmd",
  ];
  if (events.length > 0)
    lines.push(
      "",
      "// Every event the program sends to the page, by kind; the names are the",
      "// texts the page listens for.",
      "enum class EventKind : std::uint8_t {",
      ...events.map((e, i) => `  ${e.kind} = ${i},`),
      "};",
      "",
      `inline constexpr std::array<std::string_view, ${events.length}> kEventNames = {`,
      ...events.map((e) => `    "${e.name}",`),
      "};",
    );
  lines.push("", "}  // namespace tessaron::app", "");
  return lines.join("\n");
}

// The TypeScript object type of an argument list.
function argsType(args) {
  if (args.length === 0) return "Record<string, never>";
  return `{ ${args.map(([key, type]) => `${key}: ${type}`).join("; ")} }`;
}

// One function of a typed client: no arguments, a raw body, or the argument record.
function callFunction(method, name, args, resultType, argsRef) {
  if (args === "bytes")
    return `    ${method}: (body: Uint8Array, options: InvokeOptions) => channel.invoke<${resultType}>("${name}", body, options),`;
  if (args.length === 0)
    return `    ${method}: (...args: [] | [${argsRef}]) => channel.invoke<${resultType}>("${name}", ...args),`;
  return `    ${method}: (args: ${argsRef}) => channel.invoke<${resultType}>("${name}", args),`;
}

function client(surface) {
  const commands = granted(surface);
  const calls = surface.plugin_calls ?? [];
  const events = surface.events ?? [];
  const used = new Set();
  const use = (type) => typeNames(type).forEach((name) => BUILTIN_TYPES.has(name) || used.add(name));
  for (const entry of [...commands, ...calls]) {
    if (Array.isArray(entry.args)) entry.args.forEach(([, type]) => use(type));
    use(entry.result);
  }
  const specifier = (module) => {
    const path = posix.relative(posix.dirname(OUTPUTS.client), module.replace(/\.tsx?$/, ""));
    return path.startsWith("../") ? path : `./${path}`;
  };
  const imports = [
    [specifier(OUTPUTS.records), [...used].sort(byteOrder)],
    [specifier("ui/src/host/transport.ts"), ["Invoke", "InvokeOptions"]],
  ].sort(([a], [b]) => byteOrder(a, b));
  const lines = [
    "// Generated by tools/command-surface/generate.mjs from config/command-surface.json;",
    "// do not edit: change the description and run the generator with --write.",
    "//",
    "// The interface's calls of the native side: each application command's",
    "// argument record (keys in the order its handler reads them) and reply,",
    "// one typed function per command the interface calls, the shell's plug-in",
    "// calls the same way, and the names of the events the program sends. No",
    "// other module of the interface spells a command's name.",
    "//",
    ...HOW_TO_ADD.map((line) => `// ${line}`.trimEnd()),
  ];
  for (const [path, names] of imports) {
    const line = `import type { ${names.join(", ")} } from "${path}";`;
    if (line.length <= 120) lines.push(line);
    else lines.push("import type {", ...names.map((name) => `  ${name},`), `} from "${path}";`);
  }
  lines.push(
    "",
    "/** Each command's arguments, by name. */",
    "export interface CommandArgs {",
    ...commands.map((c) => `  ${c.name}: ${argsType(c.args)};`),
    "}",
    "",
    "/** Each command's reply, by name. */",
    "export interface CommandResults {",
    ...commands.map((c) => `  ${c.name}: ${c.result};`),
    "}",
    "",
    "export type CommandName = keyof CommandArgs;",
    "",
    "/** The argument record of each command that takes arguments, by its own name. */",
    ...commands
      .filter((c) => c.args.length > 0)
      .map((c) => `export type ${pascal(c.name)}Args = CommandArgs["${c.name}"];`),
    "",
    "/** What the typed calls need of the command channel. */",
    "export interface CommandChannel {",
    "  invoke: Invoke;",
    "}",
    "",
    "/** The application commands the interface calls, one function each. */",
    "export function nativeCommands(channel: CommandChannel) {",
    "  return {",
    ...commands
      .filter((c) => c.interface !== false)
      .map((c) => callFunction(camel(c.name), c.name, c.args, `CommandResults["${c.name}"]`, `CommandArgs["${c.name}"]`)),
    "  };",
    "}",
    "",
    "export type NativeCommands = ReturnType<typeof nativeCommands>;",
    "",
    "/** The shell's plug-in commands the interface calls, one function each. */",
    "export function pluginCalls(channel: CommandChannel) {",
    "  return {",
    ...calls.map((call) => {
      const [, plugin, command] = /^plugin:([a-z]+)\|([a-z_]+)$/.exec(call.name);
      const method = camel(`${plugin}_${command}`);
      const argsRef = call.args === "bytes" ? "" : argsType(call.args);
      return callFunction(method, call.name, call.args, call.result, argsRef);
    }),
    "  };",
    "}",
    "",
    "export type PluginCalls = ReturnType<typeof pluginCalls>;",
  );
  if (events.length > 0)
    lines.push(
      "",
      "/** The events the program sends to the page, by kind. */",
      "export const NATIVE_EVENTS = {",
      ...events.map((e) => `  ${camel(e.kind)}: "${e.name}",`),
      "} as const;",
    );
  lines.push("");
  return lines.join("\n");
}

// A documentation comment at `indent`, wrapped to stay within 120 columns.
function docComment(text, indent) {
  if (indent.length + text.length + 7 <= 120) return [`${indent}/** ${text} */`];
  const lines = [`${indent}/**`];
  let line = "";
  for (const word of text.split(" ")) {
    if (line && indent.length + 3 + line.length + 1 + word.length > 120) {
      lines.push(`${indent} * ${line}`);
      line = word;
    } else line = line ? `${line} ${word}` : word;
  }
  lines.push(`${indent} * ${line}`, `${indent} */`);
  return lines;
}

// The alternatives of a union type, split at the "|" outside brackets and
// string literals.
function topLevelAlternatives(type) {
  const parts = [];
  let depth = 0;
  let quoted = false;
  let start = 0;
  for (let i = 0; i < type.length; ++i) {
    const c = type[i];
    if (c === '"') quoted = !quoted;
    else if (quoted) continue;
    else if ("{<([".includes(c)) ++depth;
    else if ("}>)]".includes(c)) --depth;
    else if (c === "|" && depth === 0) {
      parts.push(type.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(type.slice(start).trim());
  return parts;
}

// The record types, in the description's order; keys the interface does not
// read are left out of its types.
function recordTypes(surface) {
  const lines = [
    "// Generated by tools/command-surface/generate.mjs from config/command-surface.json;",
    "// do not edit: change the description and run the generator with --write.",
    "//",
    "// The records that cross between the interface and the native side (JSON,",
    "// camelCase, null where a value is absent), each described once under",
    '// "records" with its keys in the order the native side writes or reads',
    "// them; host/native.ts, host/item-records.ts and host/transport.ts hand them",
    "// on under their names. command_records_tests holds the native readers and",
    "// writers to the same description.",
  ];
  for (const [name, record] of Object.entries(surface.records)) {
    lines.push("");
    if (record.about) lines.push(...docComment(record.about, ""));
    if ("type" in record) {
      const line = `export type ${name} = ${record.type};`;
      const alternatives = topLevelAlternatives(record.type);
      if (line.length <= 120 || alternatives.length < 2) lines.push(line);
      else lines.push(`export type ${name} =`, ...alternatives.map((a, i) => `  | ${a}${i === alternatives.length - 1 ? ";" : ""}`));
      continue;
    }
    lines.push(`export interface ${name}${record.extends ? ` extends ${record.extends}` : ""} {`);
    for (const [key, type, options = {}] of record.fields) {
      if (options.interface === false) continue;
      if (options.about) lines.push(...docComment(options.about, "  "));
      lines.push(`  ${key}: ${type};`);
    }
    lines.push("}");
  }
  lines.push("");
  return lines.join("\n");
}

export function generate(surface) {
  return {
    [OUTPUTS.acl]: json(appAcl(surface)),
    [OUTPUTS.capability]: json(mainCapability(surface)),
    [OUTPUTS.header]: header(surface),
    [OUTPUTS.client]: client(surface),
    [OUTPUTS.records]: recordTypes(surface),
  };
}

function firstDifference(a, b) {
  const left = a.split("\n");
  const right = b.split("\n");
  for (let i = 0; i < Math.max(left.length, right.length); ++i)
    if (left[i] !== right[i]) return { line: i + 1, generated: left[i], kept: right[i] };
  return null;
}

function main(argv) {
  const options = parseArgs(argv);
  let surface;
  try {
    surface = JSON.parse(readFileSync(options.surface, "utf8"));
  } catch (e) {
    fail(`cannot read ${options.surface}: ${e.message}`);
  }
  validate(surface, options.root);
  const files = generate(surface);

  if (options.write) {
    for (const [path, content] of Object.entries(files)) {
      mkdirSync(dirname(join(options.root, path)), { recursive: true });
      writeFileSync(join(options.root, path), content);
    }
    return;
  }
  let differ = false;
  for (const [path, content] of Object.entries(files)) {
    const out = join(options.check, path);
    mkdirSync(dirname(out), { recursive: true });
    writeFileSync(out, content);
    const keptPath = join(options.root, path);
    const kept = existsSync(keptPath) ? readFileSync(keptPath) : Buffer.alloc(0);
    if (kept.equals(Buffer.from(content, "utf8"))) continue;
    differ = true;
    const d = firstDifference(content, kept.toString("utf8")) ?? { line: "?", generated: "", kept: "" };
    process.stderr.write(
      `command-surface: ${keptPath} differs from the one generated into ${out}\n` +
        `  line ${d.line}: generated ${JSON.stringify(d.generated)}, kept ${JSON.stringify(d.kept)}\n`,
    );
  }
  if (differ) fail("the generated files do not match config/command-surface.json; run generate.mjs --write");
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main(process.argv.slice(2));
  } catch (e) {
    if (!(e instanceof DescriptionError)) throw e;
    process.stderr.write(`command-surface: ${e.message}\n`);
    process.exit(1);
  }
}
