import { describe, expect, it } from "vitest";
import { CAPABILITY_NAMES, REQUIRED_PORTS, capabilityRecord, isOn, isShortcutCapable, type CapabilityName } from "./capabilities";
import { checkHostContract, contractProblems, type TessaronHost } from "./contract";
import { createFakeHost } from "../testing/fake-host";

// A host declaring exactly `on`, with every port there unless left out.
function hostWith(on: CapabilityName[], omit: string[] = []): TessaronHost {
  const capabilities = capabilityRecord(Object.fromEntries(on.map((name) => [name, true])));
  return createFakeHost({ kind: "test", capabilities: { ...allOff(), ...capabilities }, omit }).host;
}
const allOff = () => Object.fromEntries(CAPABILITY_NAMES.map((name) => [name, false]));

describe("capability record", () => {
  it("has the twenty names in their order", () => {
    expect(Object.keys(capabilityRecord({}))).toEqual([...CAPABILITY_NAMES]);
    expect(CAPABILITY_NAMES).toHaveLength(20);
    expect(Object.isFrozen(capabilityRecord({}))).toBe(true);
  });

  it.each([
    [true, true],
    ["true", false],
    [1, false],
    [undefined, false],
    [null, false],
    [{}, false],
  ])("a value of %j reads as on: %s", (value, on) => {
    expect(isOn({ paste: value }, "paste")).toBe(on);
  });

  it.each([
    [{ globalShortcut: true }, true],
    [{ inPageShortcut: true }, true],
    [{ globalShortcut: "true", inPageShortcut: 1 }, false],
    [{}, false],
  ])("shortcut capable with %j: %s", (capabilities, capable) => {
    expect(isShortcutCapable(capabilities)).toBe(capable);
  });
});

describe("contract check", () => {
  // Every capability with each of its ports missing gives exactly that problem.
  const missing = CAPABILITY_NAMES.flatMap((name) => REQUIRED_PORTS[name].map((port) => [name, port] as const));
  it.each(missing)('"%s" without "%s"', (name, port) => {
    expect(contractProblems(hostWith([name], [port]))).toEqual([
      `capability "${name}" is declared but port "${port}" is missing`,
    ]);
  });

  it("fails the assembly with every problem, in capability order", () => {
    const host = hostWith(["screenshot", "clipboardCapture", "windowHiding"], ["screenshot", "assetUploads", "window"]);
    expect(() => checkHostContract(host)).toThrow(
      'The test host breaks the TessaronHost contract: capability "clipboardCapture" is declared but port ' +
        '"assetUploads" is missing; capability "screenshot" is declared but port "screenshot" is missing; ' +
        'capability "windowHiding" is declared but port "window" is missing',
    );
  });

  it("a host declaring nothing needs no port", () => {
    const host = { kind: "bare", capabilities: capabilityRecord({}) };
    expect(contractProblems(host)).toEqual([]);
    expect(() => checkHostContract(host)).not.toThrow();
  });

  it("ports reached through something that is not an object are missing", () => {
    const base = { kind: "odd", capabilities: capabilityRecord({ paste: true, appUpdates: true }) };
    const cases: Array<[string, Record<string, unknown>]> = [
      ["a text", { clipboard: "paste", appInfo: "x", urls: { openUrl: () => undefined } }],
      ["a number", { clipboard: 5, appInfo: 0, urls: { openUrl: () => undefined } }],
      ["null", { clipboard: null, appInfo: null, urls: { openUrl: () => undefined } }],
      ["a null member", { clipboard: { paste: null }, appInfo: { downloadURL: null }, urls: { openUrl: () => undefined } }],
    ];
    for (const [name, ports] of cases)
      expect(contractProblems({ ...base, ...ports }), name).toEqual([
        'capability "paste" is declared but port "clipboard.paste" is missing',
        'capability "appUpdates" is declared but port "appInfo.downloadURL" is missing',
      ]);
  });

  it('capabilities written as "true" or 1 need nothing', () => {
    const host = { kind: "loose", capabilities: { screenshot: "true", paste: 1 } };
    expect(contractProblems(host)).toEqual([]);
  });
});
