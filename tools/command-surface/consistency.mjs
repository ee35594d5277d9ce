#!/usr/bin/env node
// Fails when a command is added in one place only. Reads the description of
// the command surface (config/command-surface.json) and the sources, and
// reports:
//   - a granted command without exactly one handler registration, or one
//     registered outside its described subsystem folder (src/<subsystem>/);
//     a registration by a string literal instead of a cmd:: name; a
//     registration of a command the description does not grant;
//   - a command's name (or a described plug-in call's) spelled as a string in
//     the interface's production code (ui/src, tests and the generated module
//     left out) or in the native side's (src/, tests and the generated header
//     left out);
//   - a command the fake items service (ui/src/testing/fake-native.ts) answers
//     that is not a command;
//   - a command-surface fuzzer (tools/fuzz/fuzz_commands.py) that does not
//     call exactly the described commands with handlers (restart_app left
//     out), or that spells a command's name itself.
//
//   consistency.mjs [--root DIR]    check a tree (default: this repository)
//   consistency.mjs --self-test     check mutated copies of this repository in
//                                   a temporary folder: each mutation (an extra
//                                   description entry, an extra interface
//                                   literal, an extra fake key, ...) must be
//                                   reported, and the unmutated copy must pass
//   consistency.mjs --arguments TOOL
//                                   through tessaron-invoke: every granted
//                                   command with a required argument, called
//                                   with {}, must refuse the call for a missing
//                                   argument named by the description's first
//                                   required key
//
// Exit status 0 when everything agrees, 1 with one line per finding.

import { spawn, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";

const repository = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const GENERATED_HEADER = "src/app/include/tessaron/app/command_surface.hpp";
const GENERATED_CLIENT_DIR = "ui/src/host/generated";
const FAKE = "ui/src/testing/fake-native.ts";
const FUZZ = "tools/fuzz/fuzz_commands.py";
// Commands the fuzzer leaves out, with the reason in the fuzzer itself.
const FUZZ_SKIPPED = ["restart_app"];

function files(root, folder, keep) {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== "node_modules") walk(path);
      } else if (keep(relative(root, path).split(sep).join("/"))) out.push(path);
    }
  };
  walk(join(root, folder));
  return out.sort();
}

const posix = (root, path) => relative(root, path).split(sep).join("/");

// The text of every string literal of a C++ or Python source, comments left
// out (line and block comments; Python's # comments when asked), raw C++
// strings read whole.
function stringLiterals(source, { python = false } = {}) {
  const found = [];
  let i = 0;
  while (i < source.length) {
    const c = source[i];
    const next = source[i + 1];
    if (!python && c === "/" && next === "/") {
      while (i < source.length && source[i] !== "\n") ++i;
    } else if (!python && c === "/" && next === "*") {
      const end = source.indexOf("*/", i + 2);
      i = end < 0 ? source.length : end + 2;
    } else if (python && c === "#") {
      while (i < source.length && source[i] !== "\n") ++i;
    } else if (!python && c === "R" && next === '"' && !/[A-Za-z0-9_]/.test(source[i - 1] ?? "")) {
      const open = source.indexOf("(", i + 2);
      const close = `)${source.slice(i + 2, open)}"`;
      const end = source.indexOf(close, open);
      found.push(source.slice(open + 1, end < 0 ? source.length : end));
      i = end < 0 ? source.length : end + close.length;
    } else if (c === '"' || c === "'") {
      let j = i + 1;
      let text = "";
      while (j < source.length && source[j] !== c && source[j] !== "\n") {
        if (source[j] === "\\") {
          text += source[j + 1] ?? "";
          j += 2;
        } else {
          text += source[j++];
        }
      }
      found.push(text);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return found;
}

// The TypeScript compiler of the interface's build, which reads the
// interface's sources as it does (template and regular-expression literals
// included). The build installs the interface's packages in its copy of ui/
// and names that folder in TESSARON_UI_PACKAGES; by hand, ui/ itself once
// `npm ci` has run there.
let typescript = null;
function compiler() {
  const folder = process.env.TESSARON_UI_PACKAGES ?? join(repository, "ui");
  typescript ??= createRequire(join(folder, "package.json"))("typescript");
  return typescript;
}

// The text of every string and plain template literal of a TypeScript source.
function typescriptLiterals(path, source) {
  const typescript = compiler();
  const file = typescript.createSourceFile(path, source, typescript.ScriptTarget.Latest, false);
  const found = [];
  const visit = (node) => {
    if (typescript.isStringLiteral(node) || typescript.isNoSubstitutionTemplateLiteral(node)) found.push(node.text);
    typescript.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

export function check(root) {
  const findings = [];
  const surface = JSON.parse(readFileSync(join(root, "config/command-surface.json"), "utf8"));
  const granted = surface.commands.filter((c) => c.grant !== null);
  const grantedNames = new Set(granted.map((c) => c.name));
  const allNames = new Set(surface.commands.map((c) => c.name));
  const spelled = new Set([...allNames, ...(surface.plugin_calls ?? []).map((c) => c.name)]);

  // Handler registrations in the native side's production code.
  const registered = new Map();
  const native = files(root, "src", (p) => /\.(cpp|hpp)$/.test(p) && !p.split("/").includes("tests") && p !== GENERATED_HEADER);
  for (const path of native) {
    const source = readFileSync(path, "utf8");
    const rel = posix(root, path);
    for (const m of source.matchAll(/set_handler\(\s*(?:app::)?cmd::([a-z_]+)/g)) {
      const list = registered.get(m[1]) ?? [];
      list.push(rel);
      registered.set(m[1], list);
    }
    for (const m of source.matchAll(/set_handler\(\s*"([a-z_]+)"/g))
      findings.push(`${rel} registers ${m[1]} by a string; register it by cmd::${m[1]}`);
    for (const text of stringLiterals(source))
      if (spelled.has(text)) findings.push(`${rel} spells the command name "${text}"; use cmd::${text} or command_name()`);
  }
  for (const command of granted) {
    const places = registered.get(command.name) ?? [];
    if (places.length === 0) findings.push(`${command.name} has no handler: register it in src/${command.subsystem}/`);
    else if (places.length > 1) findings.push(`${command.name} is registered ${places.length} times: ${places.join(", ")}`);
    for (const place of places)
      if (!place.startsWith(`src/${command.subsystem}/`))
        findings.push(`${command.name} is registered in ${place}, outside its subsystem src/${command.subsystem}/`);
  }
  for (const [name, places] of registered)
    if (!grantedNames.has(name)) findings.push(`${places.join(", ")} registers ${name}, which the description does not grant`);

  // The interface's production code names commands only through the generated module.
  const ui = files(
    root,
    "ui/src",
    (p) => /\.tsx?$/.test(p) && !/\.test\.tsx?$/.test(p) && !p.startsWith(`${GENERATED_CLIENT_DIR}/`),
  );
  for (const path of ui) {
    const rel = posix(root, path);
    for (const text of typescriptLiterals(path, readFileSync(path, "utf8")))
      if (spelled.has(text)) findings.push(`${rel} spells the command name "${text}"; call it through host/generated/commands.ts`);
  }

  // The fake items service answers commands only.
  const fake = readFileSync(join(root, FAKE), "utf8");
  const block = /const handlers: Handlers = \{\n([\s\S]*?)\n {2}\};/.exec(fake);
  if (!block) findings.push(`${FAKE}: no "const handlers: Handlers = {" block found`);
  else
    for (const m of block[1].matchAll(/^ {4}(?:async )?([A-Za-z_$][\w$]*)\s*[(:]/gm))
      if (!grantedNames.has(m[1])) findings.push(`${FAKE} answers ${m[1]}, which is not a command with a handler`);

  // The fuzzer calls the described commands, and names none itself.
  const fuzzSource = readFileSync(join(root, FUZZ), "utf8");
  for (const text of stringLiterals(fuzzSource, { python: true }))
    if (allNames.has(text) && !FUZZ_SKIPPED.includes(text)) findings.push(`${FUZZ} spells the command name "${text}"; it reads the description`);
  const printed = spawnSync("python3", [join(root, FUZZ), "--print-surface"], { encoding: "utf8" });
  if (printed.status !== 0) findings.push(`${FUZZ} --print-surface failed: ${printed.stderr.trim()}`);
  else {
    const fuzz = JSON.parse(printed.stdout);
    const wanted = granted.map((c) => c.name).filter((name) => !FUZZ_SKIPPED.includes(name));
    if (JSON.stringify(fuzz.commands) !== JSON.stringify(wanted))
      findings.push(`${FUZZ} calls ${JSON.stringify(fuzz.commands)}, not the described ${JSON.stringify(wanted)}`);
    const keys = new Set(granted.flatMap((c) => c.args.map(([key]) => key.replace(/\?$/, ""))));
    for (const key of keys) if (!fuzz.keys.includes(key)) findings.push(`${FUZZ} never sends the argument key ${key}`);
  }
  return findings;
}

// ---------------------------------------------------------------------------
// The self-test: each mutation of a copy must be reported.

const MUTATIONS = [
  {
    what: "a description entry without a handler",
    expect: "items_frobnicate has no handler",
    apply(root) {
      const path = join(root, "config/command-surface.json");
      const surface = JSON.parse(readFileSync(path, "utf8"));
      surface.commands.push({
        name: "items_frobnicate",
        runs: "task",
        lane: "blocking",
        subsystem: "items_service",
        grant: "main",
        args: [],
        result: "null",
      });
      writeFileSync(path, JSON.stringify(surface));
    },
  },
  {
    what: "a command name spelled in the interface",
    expect: 'ui/src/host/desktop.ts spells the command name "hide_window"',
    apply: (root) => append(root, "ui/src/host/desktop.ts", '\nexport const stray = "hide_window";\n'),
  },
  {
    what: "a plug-in call spelled in the interface",
    expect: 'ui/src/host/channel.ts spells the command name "plugin:fs|exists"',
    apply: (root) => append(root, "ui/src/host/channel.ts", "\nexport const stray = `plugin:fs|exists`;\n"),
  },
  {
    what: "a command name after a regular expression holding quotes",
    expect: 'ui/src/items/client.ts spells the command name "items_get_page"',
    apply: (root) => replace(root, "ui/src/items/client.ts", "\nconst LABEL = ", '\nexport const stray = "items_get_page";\nconst LABEL = '),
  },
  {
    what: "a fake answer to a name that is no command",
    expect: `${FAKE} answers items_frobnicate`,
    apply: (root) => replace(root, FAKE, "const handlers: Handlers = {\n", "const handlers: Handlers = {\n    items_frobnicate: () => null,\n"),
  },
  {
    what: "a second handler outside the subsystem",
    expect: "hide_window is registered in src/items_service/commands.cpp, outside its subsystem src/desktop/",
    apply: (root) =>
      append(root, "src/items_service/commands.cpp", "\nvoid stray(app::Dispatcher& d) { d.set_handler(app::cmd::hide_window, {}); }\n"),
  },
  {
    what: "a registration by a string",
    expect: "registers items_get_page by a string",
    apply: (root) =>
      replace(root, "src/items_service/commands.cpp", "d.set_handler(app::cmd::items_get_page,", 'd.set_handler("items_get_page",'),
  },
  {
    what: "a command name spelled in the native side",
    expect: 'src/app/dispatcher.cpp spells the command name "restart_app"',
    apply: (root) => append(root, "src/app/dispatcher.cpp", '\nconst char* stray = "restart_app";\n'),
  },
  {
    what: "a hand-kept list in the fuzzer",
    expect: `${FUZZ} spells the command name "items_get_page"`,
    apply: (root) => replace(root, FUZZ, "COMMANDS = DESCRIBED + FOREIGN", 'COMMANDS = ["items_get_page"] + FOREIGN'),
  },
];

function append(root, path, text) {
  writeFileSync(join(root, path), readFileSync(join(root, path), "utf8") + text);
}

function replace(root, path, from, to) {
  const source = readFileSync(join(root, path), "utf8");
  if (!source.includes(from)) throw new Error(`self-test: ${path} no longer holds ${JSON.stringify(from)}`);
  writeFileSync(join(root, path), source.replace(from, to));
}

// A copy of what the check reads.
function copyTree(into) {
  for (const part of ["config/command-surface.json", "src", "ui/src", "tools/fuzz/fuzz_commands.py"])
    cpSync(join(repository, part), join(into, part), {
      recursive: true,
      filter: (path) => !path.split(sep).includes("node_modules"),
    });
}

function selfTest() {
  const problems = [];
  const base = mkdtempSync(join(tmpdir(), "command-surface-"));
  try {
    const clean = join(base, "clean");
    copyTree(clean);
    const findings = check(clean);
    if (findings.length > 0) problems.push(`the unmutated copy is not clean:\n  ${findings.join("\n  ")}`);
    MUTATIONS.forEach((mutation, i) => {
      const root = join(base, `mutation-${i}`);
      copyTree(root);
      mutation.apply(root);
      const found = check(root);
      if (!found.some((line) => line.includes(mutation.expect)))
        problems.push(`${mutation.what} was not reported (wanted "${mutation.expect}"; got ${JSON.stringify(found)})`);
    });
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
  return problems;
}

// ---------------------------------------------------------------------------
// The argument readers against the description, through tessaron-invoke.

async function checkArguments(tool) {
  const surface = JSON.parse(readFileSync(join(repository, "config/command-surface.json"), "utf8"));
  const cases = [];
  for (const command of surface.commands) {
    if (command.grant === null) continue;
    const first = command.args.find(([key]) => !key.endsWith("?"));
    if (first) cases.push({ name: command.name, key: first[0] });
  }
  const home = mkdtempSync(join(tmpdir(), "command-surface-args-"));
  const env = {
    ...process.env,
    HOME: `${home}/home`,
    XDG_DATA_HOME: `${home}/data`,
    XDG_CACHE_HOME: `${home}/cache`,
    XDG_STATE_HOME: `${home}/state`,
  };
  for (const name of ["TESSARON_DATA_DIR", "NATIVE_FORMATS", "DISPLAY"]) delete env[name];
  const child = spawn(tool, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const answers = new Map();
  const lines = createInterface({ input: child.stdout });
  lines.on("line", (line) => {
    const answer = JSON.parse(line);
    if ("id" in answer) answers.set(answer.id, answer);
  });
  for (const { name } of cases) child.stdin.write(JSON.stringify({ id: name, cmd: name, args: {} }) + "\n");
  child.stdin.end();
  const status = await new Promise((done) => child.on("close", done));
  rmSync(home, { recursive: true, force: true });
  const findings = status === 0 ? [] : [`${tool} ended with status ${status}`];
  for (const { name, key } of cases) {
    const answer = answers.get(name);
    const wanted = `invalid args \`${key}\` for command \`${name}\`: command ${name} missing required key ${key}`;
    if (!answer) findings.push(`${name} was not answered`);
    else if (answer.err !== wanted)
      findings.push(`${name} called with {} answered ${JSON.stringify(answer)}, not the missing ${key}: ${JSON.stringify(wanted)}`);
  }
  return findings;
}

async function main(argv) {
  let findings;
  if (argv[0] === "--self-test" && argv.length === 1) findings = selfTest();
  else if (argv[0] === "--arguments" && argv.length === 2) findings = await checkArguments(resolve(argv[1]));
  else if (argv.length === 0) findings = check(repository);
  else if (argv[0] === "--root" && argv.length === 2) findings = check(resolve(argv[1]));
  else {
    process.stderr.write("usage: consistency.mjs [--root DIR | --self-test | --arguments TOOL]\n");
    process.exit(2);
  }
  for (const line of findings) process.stderr.write(`command-surface: ${line}\n`);
  process.exit(findings.length === 0 ? 0 : 1);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) await main(process.argv.slice(2));
