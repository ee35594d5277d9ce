// The source application check, small PNG icons and the item source's nodes
// and path limits.
import { describe, expect, it } from "vitest";
import { buildItemSource, checkSourceApp, checkSourcePath, isSmallPngDataUrl, websiteNode } from "./source";

/** A PNG data URL whose header names the size; `pad` Base64 characters follow. */
function pngDataUrl(width: number, height: number, { signature = [137, 80, 78, 71, 13, 10, 26, 10], pad = 0 } = {}) {
  const bytes = new Uint8Array(33);
  bytes.set(signature, 0);
  bytes.set([0, 0, 0, 13, 73, 72, 68, 82], 8);
  new DataView(bytes.buffer).setUint32(16, width);
  new DataView(bytes.buffer).setUint32(20, height);
  return `data:image/png;base64,${btoa(String.fromCharCode(...bytes))}${"A".repeat(pad)}`;
}

describe("small PNG data URLs", () => {
  it.each([
    ["1 by 1", pngDataUrl(1, 1), true],
    ["64 by 64", pngDataUrl(64, 64), true],
    ["65 wide", pngDataUrl(65, 10), false],
    ["0 high", pngDataUrl(10, 0), false],
    ["a huge height read as unsigned", pngDataUrl(1, 0xffffffff), false],
    ["no PNG signature", pngDataUrl(8, 8, { signature: [137, 81, 78, 71, 13, 10, 26, 10] }), false],
    ["16,384 characters", pngDataUrl(8, 8, { pad: 16_384 - pngDataUrl(8, 8).length }), true],
    ["16,385 characters", pngDataUrl(8, 8, { pad: 16_385 - pngDataUrl(8, 8).length }), false],
    ["another image type", pngDataUrl(8, 8).replace("image/png", "image/gif"), false],
    ["not Base64", `${pngDataUrl(8, 8)}!`, false],
    ["three padding signs", `${pngDataUrl(8, 8)}===`, false],
    ["too short for a header", "data:image/png;base64,iVBORw0KGgo=", false],
    ["not a text", 12, false],
  ])("%s", (_name, value, small) => {
    expect(isSmallPngDataUrl(value)).toBe(small);
  });
});

describe("the source application check", () => {
  const icon = pngDataUrl(200, 200);
  it.each([
    ["kept trimmed, without icon", { id: " org.example.Editor ", name: "Editor  " }, { id: "org.example.Editor", name: "Editor", iconPng: null }],
    ["kept with a large PNG icon", { id: "a", name: "A", iconPng: icon }, { id: "a", name: "A", iconPng: icon }],
    ["a null icon is no icon", { id: "a", name: "A", iconPng: null }, { id: "a", name: "A", iconPng: null }],
    ["blank id", { id: "   ", name: "A" }, null],
    ["missing name", { id: "a" }, null],
    ["id of 255 characters", { id: "x".repeat(255), name: "A" }, { id: "x".repeat(255), name: "A", iconPng: null }],
    ["id of 256 characters", { id: "x".repeat(256), name: "A" }, null],
    ["a tab in the name", { id: "a", name: "A\tB" }, null],
    ["a C1 control in the name", { id: "a", name: "A\u0085B" }, null],
    ["a line separator in the name", { id: "a", name: "A\u2028B" }, null],
    ["an icon of another type", { id: "a", name: "A", iconPng: "data:image/jpeg;base64,/9j/" }, null],
    ["an icon over 49,152 characters", { id: "a", name: "A", iconPng: pngDataUrl(8, 8, { pad: 49_200 }) }, null],
    ["an icon that is not a text", { id: "a", name: "A", iconPng: 7 }, null],
    ["not an object", "org.example.Editor", null],
    ["absent", null, null],
  ])("%s", (_name, value, expected) => {
    expect(checkSourceApp(value)).toEqual(expected);
  });
});

describe("website nodes", () => {
  const small = pngDataUrl(16, 16);
  it.each([
    ["a plain origin", { origin: "https://example.com", icon: null }, { kind: "website", id: "https://example.com", name: "example.com" }],
    ["the host in lower case, the port kept", { origin: "http://Docs.Example.COM:8080", icon: null }, { kind: "website", id: "http://docs.example.com:8080", name: "docs.example.com:8080" }],
    ["a small icon kept", { origin: "https://a.test", icon: small }, { kind: "website", id: "https://a.test", name: "a.test", icon: small }],
    ["a large icon left out", { origin: "https://a.test", icon: pngDataUrl(128, 128) }, { kind: "website", id: "https://a.test", name: "a.test" }],
    ["with a path", { origin: "https://example.com/page", icon: null }, null],
    ["with a user name", { origin: "https://user@example.com", icon: null }, null],
    ["with a query", { origin: "https://example.com?q", icon: null }, null],
    ["with a fragment", { origin: "https://example.com#top", icon: null }, null],
    ["another scheme", { origin: "ftp://example.com", icon: null }, null],
    ["no host", { origin: "https://", icon: null }, null],
  ])("%s", (_name, website, expected) => {
    expect(websiteNode(website)).toEqual(expected);
  });
});

describe("item sources", () => {
  const app = { id: "org.example.Editor", name: "Editor", iconPng: pngDataUrl(8, 8) };
  it("holds the application (without its icon) and the website, in that order", () => {
    expect(buildItemSource(app, { origin: "https://example.com", icon: null })).toEqual({
      version: 1,
      basis: "observed",
      path: [
        { kind: "app", id: "org.example.Editor", name: "Editor" },
        { kind: "website", id: "https://example.com", name: "example.com" },
      ],
    });
  });

  it.each([
    ["nothing gives no source", null, null, null],
    ["an application id over the node limit drops only that node", { id: "x".repeat(257), name: "A", iconPng: null }, { origin: "https://a.test", icon: null }, [{ kind: "website", id: "https://a.test", name: "a.test" }]],
    ["a website host over the node limit gives no source", null, { origin: `https://${"h".repeat(260)}`, icon: null }, null],
  ])("%s", (_name, sourceApp, website, path) => {
    const source = buildItemSource(sourceApp, website);
    expect(source?.path ?? null).toEqual(path);
  });

  it.each([
    ["16 nodes pass", Array.from({ length: 16 }, (_, i) => ({ kind: "app", id: `a${i}` })), true],
    ["17 nodes fail", Array.from({ length: 17 }, (_, i) => ({ kind: "app", id: `a${i}` })), false],
    ["no node fails", [], false],
    ["4,096 characters of kinds, ids and names pass", [{ kind: "app", id: "i".repeat(256), name: "n".repeat(253) }, ...Array.from({ length: 7 }, () => ({ kind: "app", id: "i".repeat(256), name: "n".repeat(253) }))], true],
    ["4,097 characters fail", [{ kind: "apps", id: "i".repeat(256), name: "n".repeat(253) }, ...Array.from({ length: 7 }, () => ({ kind: "app", id: "i".repeat(256), name: "n".repeat(253) }))], false],
    ["a kind with an upper-case letter fails", [{ kind: "App", id: "a" }], false],
    ["a kind starting with a digit fails", [{ kind: "1app", id: "a" }], false],
    ["a kind of 65 characters fails", [{ kind: `a${"b".repeat(64)}`, id: "a" }], false],
    ["a kind with dots, digits and dashes passes", [{ kind: "browser.tab_2-x", name: "Tab" }], true],
    ["a node with neither id nor name fails", [{ kind: "app" }], false],
    ["a node with another key fails", [{ kind: "app", id: "a", url: "https://a.test" }], false],
    ["a node with a large icon fails", [{ kind: "app", id: "a", icon: pngDataUrl(65, 65) }], false],
    ["a name of spaces fails", [{ kind: "app", id: "a", name: "  " }], false],
  ])("%s", (_name, nodes, valid) => {
    expect(checkSourcePath(nodes) !== null).toBe(valid);
  });

  it("trims the texts of the nodes it keeps", () => {
    expect(checkSourcePath([{ kind: "app", id: " a ", name: " A " }])).toEqual([{ kind: "app", id: "a", name: "A" }]);
  });
});
