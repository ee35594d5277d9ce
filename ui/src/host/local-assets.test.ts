import { describe, expect, it } from "vitest";
import { recordingBridge } from "../../test/recording-bridge";
import { fsPlugin } from "./channel";
import {
  captureFilePath,
  captureFolderPath,
  createLocalAssets,
  isAssetId,
  itemAssetHandle,
  itemAssetPath,
  itemFolderPath,
  stagedFilePath,
} from "./local-assets";

describe("local asset paths", () => {
  const id64 = "a".repeat(64);
  const cases: Array<[string, () => string, string]> = [
    ["capture folder", () => captureFolderPath("cap_1-x"), "clipboard/cap_1-x"],
    ["capture folder of a bad id", () => captureFolderPath("cap/1"), "Invalid clipboard asset id"],
    ["capture folder of an empty id", () => captureFolderPath(""), "Invalid clipboard asset id"],
    ["capture file", () => captureFilePath("c1", "a1"), "clipboard/c1/a1"],
    ["capture file with a dot", () => captureFilePath("c1", "image.png"), "clipboard/c1/image.png"],
    ["capture file with a slash", () => captureFilePath("c1", "x/y"), "Invalid clipboard asset path"],
    ["capture file with a backslash", () => captureFilePath("c1", "x\\y"), "Invalid clipboard asset path"],
    ["capture file with ..", () => captureFilePath("c1", "a..b"), "Invalid clipboard asset path"],
    ["capture file of a bad capture", () => captureFilePath("c 1", "a"), "Invalid clipboard asset id"],
    ["staged file", () => stagedFilePath("s1.png"), "clipboard/staging/s1.png"],
    ["staged file without extension", () => stagedFilePath("s1"), "clipboard/staging/s1"],
    ["staged file, 8-character extension", () => stagedFilePath("s1.abcdefg8"), "clipboard/staging/s1.abcdefg8"],
    ["staged file, 9-character extension", () => stagedFilePath("s1.abcdefgh9"), "Invalid staged image name"],
    ["staged file, two extensions", () => stagedFilePath("s1.tar.gz"), "Invalid staged image name"],
    ["staged file, stem not an id", () => stagedFilePath("s 1.png"), "Invalid staged image name"],
    ["staged file with a slash", () => stagedFilePath("../s1.png"), "Invalid clipboard asset path"],
    ["item folder", () => itemFolderPath("item1"), "clipboard/copies/item1"],
    ["item folder of a bad id", () => itemFolderPath("item.1"), "Invalid clipboard asset id"],
    ["item asset", () => itemAssetPath("item1", "asset1"), "clipboard/copies/item1/asset1"],
    ["item asset, 64-character ids", () => itemAssetPath(id64, id64), `clipboard/copies/${id64}/${id64}`],
    ["item asset, 65-character asset id", () => itemAssetPath("item1", `${id64}a`), "Invalid clipboard asset id"],
    ["item asset, bad asset id", () => itemAssetPath("item1", "../x"), "Invalid clipboard asset id"],
    ["item handle", () => itemAssetHandle("item1", "asset1"), "item:item1/asset1"],
    ["item handle, bad id", () => itemAssetHandle("item1", "a/b"), "Invalid clipboard asset id"],
  ];
  it.each(cases)("%s", (_name, make, expected) => {
    let result: string;
    try {
      result = make();
    } catch (error) {
      result = (error as Error).message;
    }
    expect(result).toBe(expected);
  });

  it.each([
    ["abc", true],
    ["A-z_09", true],
    ["", false],
    ["é", false],
    ["a.b", false],
    [42, false],
  ])("asset id %j: %s", (value, valid) => expect(isAssetId(value)).toBe(valid));
});

describe("local asset store", () => {
  function store() {
    const recorder = recordingBridge();
    return { recorder, assets: createLocalAssets(fsPlugin(recorder.channel.invoke)) };
  }
  const appData = { baseDir: "AppData" };

  it("adopts a capture file by renaming it into the item folder", async () => {
    const { recorder, assets } = store();
    await assets.adopt("item1", "a1", { captureId: "c1", fileName: "a1" });
    expect(recorder.commands()).toEqual([
      ["plugin:fs|mkdir", { path: "clipboard/copies/item1", options: { ...appData, recursive: true } }],
      [
        "plugin:fs|rename",
        { oldPath: "clipboard/c1/a1", newPath: "clipboard/copies/item1/a1", options: { oldPathBaseDir: "AppData", newPathBaseDir: "AppData" } },
      ],
    ]);
  });

  it("adopts a staged file across volumes by copying and removing it", async () => {
    const { recorder, assets } = store();
    recorder.fail("plugin:fs|rename", "failed to rename: Invalid cross-device link");
    await assets.adopt("item1", "a1", { fileName: "s1.png" });
    expect(recorder.commands().slice(1)).toEqual([
      ["plugin:fs|rename", expect.objectContaining({ oldPath: "clipboard/staging/s1.png" })],
      [
        "plugin:fs|copy_file",
        { fromPath: "clipboard/staging/s1.png", toPath: "clipboard/copies/item1/a1", options: { fromPathBaseDir: "AppData", toPathBaseDir: "AppData" } },
      ],
      ["plugin:fs|remove", { path: "clipboard/staging/s1.png", options: { ...appData, recursive: false } }],
    ]);
  });

  it("refuses bad names before touching anything", async () => {
    const { recorder, assets } = store();
    await expect(assets.adopt("item1", "a1", { captureId: "c1", fileName: "../../x" })).rejects.toThrow("Invalid clipboard asset path");
    await expect(assets.put("item/1", "a1", new Blob(["x"]))).rejects.toThrow("Invalid clipboard asset id");
    await expect(assets.get("item1", "")).rejects.toThrow("Invalid clipboard asset id");
    expect(recorder.commands()).toEqual([]);
  });

  it("puts the bytes as the body, the path and options as headers", async () => {
    const { recorder, assets } = store();
    await assets.put("item1", "a1", new Blob([new Uint8Array([104, 105])]));
    const write = recorder.calls.find((c) => c.cmd === "plugin:fs|write_file")!;
    expect(write.args).toEqual(new Uint8Array([104, 105]));
    expect(write.options).toEqual({
      headers: { path: "clipboard%2Fcopies%2Fitem1%2Fa1", options: '{"baseDir":"AppData"}' },
    });
    expect(recorder.commands()[0]).toEqual(["plugin:fs|mkdir", { path: "clipboard/copies/item1", options: { ...appData, recursive: true } }]);
  });

  it("gets a kept file as a blob, or null when it is not there", async () => {
    const { recorder, assets } = store();
    recorder.answer("plugin:fs|exists", (args: { path: string }) => args.path.endsWith("/here"));
    recorder.answer("plugin:fs|read_file", () => new Uint8Array([1, 2, 3]));
    const blob = await assets.get("item1", "here");
    expect(new Uint8Array(await blob!.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));
    expect(await assets.get("item1", "gone")).toBeNull();
    expect(await assets.uploadSource("item1", "here")).toEqual({ kind: "handle", handle: "item:item1/here" });
    expect(await assets.uploadSource("item1", "gone")).toBeNull();
    expect(recorder.commands("plugin:fs|read_file")).toEqual([
      ["plugin:fs|read_file", { path: "clipboard/copies/item1/here", options: appData }],
    ]);
  });

  it("removes an item's folder (when there is one) and a capture folder recursively", async () => {
    const { recorder, assets } = store();
    recorder.answer("plugin:fs|exists", (args: { path: string }) => args.path === "clipboard/copies/item1");
    await assets.deleteItem("item1");
    await assets.deleteItem("never-had-files");
    await assets.releaseCapture("c1");
    expect(recorder.commands("plugin:fs|remove")).toEqual([
      ["plugin:fs|remove", { path: "clipboard/copies/item1", options: { ...appData, recursive: true } }],
      ["plugin:fs|remove", { path: "clipboard/c1", options: { ...appData, recursive: true } }],
    ]);
  });

  it.each([
    [true, true, ["clipboard", "drag-out"]],
    [false, true, ["drag-out"]],
    [false, false, []],
  ])("clear with the clipboard folder %s and drag-out %s removes %j", async (clipboard, dragOut, removed) => {
    const { recorder, assets } = store();
    recorder.answer("plugin:fs|exists", (args: { path: string }) => (args.path === "clipboard" ? clipboard : dragOut));
    await assets.clear();
    expect(recorder.commands("plugin:fs|exists")).toEqual([
      ["plugin:fs|exists", { path: "clipboard", options: appData }],
      ["plugin:fs|exists", { path: "drag-out", options: { baseDir: "AppCache" } }],
    ]);
    expect(recorder.commands("plugin:fs|remove").map(([, args]) => (args as { path: string }).path)).toEqual(removed);
  });

  it("other file-system failures reach the caller", async () => {
    const { recorder, assets } = store();
    recorder.fail("plugin:fs|mkdir", "forbidden path: /x");
    await expect(assets.put("item1", "a1", new Blob(["x"]))).rejects.toBe("forbidden path: /x");
  });
});
