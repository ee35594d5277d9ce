// @vitest-environment jsdom
// Every command the interface calls, sent through the interface's own
// callers (the items client, the desktop host's ports, the credential
// storage, the sign-in port and the start of the interface) to
// tessaron-invoke's dispatcher, item store and platform fakes. The last
// check holds the commands sent against the granted commands of
// config/command-surface.json, less those the interface never calls.
// (jsdom: the host's text drag sanitises HTML, and the start needs a window.)
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { describeAccount } from "./surface/account";
import { describeAssets } from "./surface/assets";
import { describeDesktop } from "./surface/desktop";
import { describeItems } from "./surface/items";
import { describeStart } from "./surface/start";
import { REPOSITORY, sentCommands, tool } from "./surface/support";
import { describeSync } from "./surface/sync";

if (!tool) console.log("SKIPPED: TESSARON_INVOKE names no tessaron-invoke");

/**
 * Granted commands that the interface never calls, each with its reason;
 * nothing under ui/src names them.
 */
const NOT_CALLED: Readonly<Record<string, string>> = {
  get_mouse_position: "the native side reads the pointer itself when it places the panel",
};

interface Surface {
  commands: Array<{ name: string; grant: string | null }>;
}
const surface = JSON.parse(readFileSync(join(REPOSITORY, "config/command-surface.json"), "utf8")) as Surface;
const granted = surface.commands.filter((command) => command.grant !== null).map((command) => command.name);

/** The interface's own source files, tests left out. */
function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe.skipIf(!tool)("the interface's commands on the real core", () => {
  describeItems();
  describeSync();
  describeDesktop();
  describeAccount();
  describeStart();
  describeAssets();

  it("sent every granted command the interface calls, and only those", () => {
    const sent = [...sentCommands].filter((name) => !name.startsWith("fake:")).sort();
    const called = granted.filter((name) => !(name in NOT_CALLED)).sort();
    expect(sent).toEqual(called);
  });
});

describe("the commands the interface never calls", () => {
  it("are granted commands that no interface source names", () => {
    const sources = sourceFiles(join(REPOSITORY, "ui/src")).map((path) => readFileSync(path, "utf8"));
    for (const name of Object.keys(NOT_CALLED)) {
      expect(granted).toContain(name);
      expect(sources.filter((text) => text.includes(`"${name}"`))).toEqual([]);
    }
  });
});
