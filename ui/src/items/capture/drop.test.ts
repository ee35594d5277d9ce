// The drop road: sanitised names, media types, the skipped-files warning,
// the drop's limits and counts, the lone image made PNG, staging, and the
// desktop host's drop from its data transfer to its capture subscribers.
import { describe, expect, it, vi } from "vitest";
import { recordingBridge } from "../../../test/recording-bridge";
import { createDesktopHost } from "../../host/desktop";
import type { CapturedClipboard, CaptureOrigin } from "../../host/native";
import {
  asPng,
  collectDrop,
  cutToUtf8,
  dropTaker,
  mediaTypeOf,
  sanitizeFileName,
  skippedFilesText,
  stageDrop,
  transferDrop,
  type CollectDeps,
  type DecodedImage,
  type DropContent,
  type StagingFs,
} from "./drop";

const PNG = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13]);
/** A PNG signature followed by zeros, `length` bytes in all. */
function pngOf(length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  bytes.set(PNG.subarray(0, 8));
  return bytes;
}
const JPEG = new Uint8Array([0xff, 0xd8, 0xff, 0xe0]);

// Zero-filled contents by length, shared between files so that the large
// cases allocate each size once.
const zeros = new Map<number, ArrayBuffer>();
function zeroBuffer(length: number): ArrayBuffer {
  let buffer = zeros.get(length);
  if (!buffer) zeros.set(length, (buffer = new ArrayBuffer(length)));
  return buffer;
}

/** A dropped file whose bytes are made only when read. */
function file(name: string, type: string, size: number | Uint8Array, options: { announced?: number; unreadable?: boolean } = {}) {
  const bytes = typeof size === "number" ? null : size;
  const length = bytes ? bytes.length : (size as number);
  return {
    name,
    type,
    size: options.announced ?? length,
    arrayBuffer: vi.fn(async () => {
      if (options.unreadable) throw new Error("gone");
      return bytes ? bytes.slice().buffer : zeroBuffer(length);
    }),
  };
}

function content(fields: Partial<DropContent> = {}): DropContent {
  return { files: [], plainText: "", html: "", uriList: "", ...fields };
}

/** Decodes anything as an image of the given size whose PNG is `png`. */
function decoder(width = 10, height = 10, png: Uint8Array = PNG) {
  return vi.fn(async (): Promise<DecodedImage> => ({ width, height, encodePng: async () => png }));
}

function deps(fields: Partial<CollectDeps> = {}): CollectDeps {
  let next = 0;
  return {
    newId: () => `id${++next}`,
    sanitizeHtml: (html) => html.replace(/<script>.*?<\/script>/g, ""),
    decodeImage: decoder(),
    ...fields,
  };
}

describe("sanitised file names", () => {
  it.each([
    ["report.pdf", "report.pdf"],
    ["CON.txt", "_CON.txt"],
    ["con.tar.gz", "_con.tar.gz"],
    ["LPT9 .log", "_LPT9 .log"],
    ["COM0.txt", "COM0.txt"],
    ["CONSOLE.txt", "CONSOLE.txt"],
    ["nul", "_nul"],
    ["...", "file"],
    ["___", "file"],
    ["", "file"],
    ["  notes. . ", "notes"],
    ["/home/me/a.txt", "a.txt"],
    ["C:\\Users\\me\\b.txt", "b.txt"],
    ['a<b>c:d"e|f?g*h.txt', "a_b_c_d_e_f_g_h.txt"],
    ["tab\there\u0085.txt", "tab_here_.txt"],
    ["in\u200bvis\u202eible\ufeff.txt", "in_vis_ible_.txt"],
    [".bashrc", ".bashrc"],
    ["archive.verylongextension17", "archive.verylongextension17"],
  ])("%j becomes %j", (raw, name) => {
    expect(sanitizeFileName(raw)).toBe(name);
  });

  it.each([
    ["an ASCII stem is cut to 255 bytes with its extension", `${"a".repeat(300)}.txt`, `${"a".repeat(251)}.txt`],
    ["a two-byte stem is cut at a character", `${"é".repeat(200)}.txt`, `${"é".repeat(125)}.txt`],
    ["a four-byte stem is cut at a character", `${"😀".repeat(70)}.md`, `${"😀".repeat(63)}.md`],
    ["an extension of 16 bytes is kept", `${"a".repeat(300)}.${"e".repeat(16)}`, `${"a".repeat(238)}.${"e".repeat(16)}`],
    ["an extension of 17 bytes is part of the stem", `${"a".repeat(300)}.${"e".repeat(17)}`, "a".repeat(255)],
    ["the reserved prefix counts toward the limit", `CON.${"a".repeat(300)}`, `_CON.${"a".repeat(250)}`],
  ])("%s", (_name, raw, name) => {
    const sanitized = sanitizeFileName(raw);
    expect(sanitized).toBe(name);
    expect(new TextEncoder().encode(sanitized).length).toBeLessThanOrEqual(255);
  });

  it("cuts never split a character", () => {
    expect(cutToUtf8("a😀b", 4)).toBe("a");
    expect(cutToUtf8("a😀b", 5)).toBe("a😀");
  });
});

describe("media types", () => {
  it.each([
    ["image/PNG", "image/png"],
    ["application/vnd.ms-excel", "application/vnd.ms-excel"],
    ["text/plain; charset=utf-8", null],
    ["", null],
    ["image", null],
    ["-image/png", null],
    ["image/.png", null],
    [`a/${"b".repeat(127)}`, `a/${"b".repeat(127)}`],
    [`a/${"b".repeat(128)}`, null],
  ])("%j is %j", (type, expected) => {
    expect(mediaTypeOf(type)).toBe(expected);
  });
});

describe("the skipped-files warning", () => {
  it.each([
    [{ tooLarge: 0, tooMany: 0, notFiles: 0, unreadable: 0 }, null],
    [{ tooLarge: 1, tooMany: 0, notFiles: 0, unreadable: 0 }, "Not saved: 1 file too large (8 MB per file, 32 MB per copy)"],
    [{ tooLarge: 0, tooMany: 2, notFiles: 0, unreadable: 0 }, "Not saved: 2 files over the 128 file limit"],
    [
      { tooLarge: 3, tooMany: 1, notFiles: 1, unreadable: 2 },
      "Not saved: 3 files too large (8 MB per file, 32 MB per copy), 1 file over the 128 file limit, 1 file not a regular file, 2 files unreadable",
    ],
  ])("%j", (skipped, text) => {
    expect(skippedFilesText(skipped)).toBe(text);
  });
});

describe("collecting a drop", () => {
  it("130 small files: 128 kept, 2 over the limit", async () => {
    const { capture, skipped, staged } = await collectDrop(content({ files: Array.from({ length: 130 }, (_, i) => file(`f${i}.txt`, "text/plain", 1)) }), deps());
    expect(capture.files).toHaveLength(128);
    expect(staged.size).toBe(128);
    expect(skipped).toEqual({ tooLarge: 0, tooMany: 2, notFiles: 0, unreadable: 0 });
  });

  it("the size limits count announced and read sizes; a file that is refused is not read", async () => {
    const big = file("big.bin", "", 1, { announced: 8_388_609 });
    const liar = file("liar.bin", "", 8_388_609, { announced: 10 });
    const { capture, skipped } = await collectDrop(
      content({
        files: [
          file("gone.bin", "", 1, { unreadable: true }),
          big,
          liar,
          file("a.bin", "", 8_388_608),
          file("b.bin", "", 8_388_608),
          file("c.bin", "", 8_388_608),
          file("d.bin", "", 8_388_608),
          file("e.bin", "", 1),
        ],
      }),
      deps(),
    );
    expect(big.arrayBuffer).not.toHaveBeenCalled();
    expect(capture.files!.map((f) => f.name)).toEqual(["a.bin", "b.bin", "c.bin", "d.bin"]);
    expect(skipped).toEqual({ tooLarge: 3, tooMany: 0, notFiles: 0, unreadable: 1 });
  });

  it("kept files carry their sanitised name, media type and length, each under its own asset id", async () => {
    const { capture } = await collectDrop(content({ files: [file("CON.txt", "Text/Plain", 3), file("x", "weird", 2)] }), deps());
    expect(capture).toEqual({
      text: null,
      image: null,
      richContent: null,
      captureId: "id3",
      localAssets: { id1: "id1", id2: "id2" },
      files: [
        { name: "_CON.txt", mimeType: "text/plain", byteLength: 3, assetId: "id1" },
        { name: "x", mimeType: null, byteLength: 2, assetId: "id2" },
      ],
      sourceWebsite: null,
      sourceApp: null,
    });
  });

  it.each([
    ["one JPEG becomes an image", [file("a.jpg", "image/jpeg", JPEG)], "", true],
    ["one PNG becomes an image as it is", [file("a.png", "", PNG)], "", true],
    ["one JPEG by its name only", [file("photo.JPEG", "", JPEG)], "", true],
    ["two JPEGs stay files", [file("a.jpg", "image/jpeg", JPEG), file("b.jpg", "image/jpeg", JPEG)], "", false],
    ["one JPEG with a text stays a file", [file("a.jpg", "image/jpeg", JPEG)], "caption", false],
    ["one text file stays a file", [file("a.txt", "text/plain", 3)], "", false],
    ["one JPEG beside a refused file stays a file", [file("a.jpg", "image/jpeg", JPEG), file("b", "", 1, { announced: 9e6 })], "", false],
  ])("%s", async (_name, files, plainText, isImage) => {
    const { capture, staged } = await collectDrop(content({ files, plainText }), deps());
    if (isImage) {
      expect(capture).toMatchObject({ image: "id1", files: null, localAssets: {}, captureId: "id2" });
      expect(staged.get("id1")).toEqual(PNG);
    } else {
      expect(capture.image).toBeNull();
      expect(capture.files!.length).toBeGreaterThan(0);
    }
  });

  it.each([
    ["an empty image", decoder(0, 10)],
    ["an image over 16,000,000 pixels", decoder(4001, 4000)],
    ["a PNG over 8 MiB", decoder(10, 10, pngOf(8_388_609))],
    ["an encoding without the signature", decoder(10, 10, new Uint8Array([1, 2, 3]))],
    ["an empty encoding", decoder(10, 10, new Uint8Array())],
    ["a decoder failure", vi.fn(async () => Promise.reject(new Error("corrupt")))],
  ])("a lone image stays a file after %s", async (_name, decodeImage) => {
    const { capture, staged } = await collectDrop(content({ files: [file("a.webp", "image/webp", 4)] }), deps({ decodeImage }));
    expect(capture.image).toBeNull();
    expect(capture.files).toHaveLength(1);
    expect(staged.get("id1")).toEqual(new Uint8Array(4));
  });

  it("4,000 by 4,000 pixels is within the limit", async () => {
    expect(await asPng(JPEG, { name: "a.jpg", type: "image/jpeg" }, decoder(4000, 4000))).toEqual(PNG);
  });

  it("the text is the plain text, else the first web address of the list, else the HTML's text", async () => {
    const list = "# comment\nftp://files.example.com\n  HTTPS://Example.com/a  \nhttp://second.example";
    const texts = await Promise.all([
      collectDrop(content({ plainText: "plain", uriList: list, html: "<p>x</p>" }), deps()),
      collectDrop(content({ uriList: list }), deps()),
      collectDrop(content({ html: "<p>from <b>html</b></p><script>x</script>" }), deps()),
    ]);
    expect(texts.map(({ capture }) => capture.text)).toEqual(["plain", "HTTPS://Example.com/a", "from html"]);
  });

  it("HTML is kept sanitised as a portable snapshot with its bytes as one asset", async () => {
    const { capture, staged } = await collectDrop(content({ plainText: "hi", html: "<b>hi</b><script>x</script>" }), deps());
    expect(capture.richContent).toEqual({
      version: 1,
      platform: "portable",
      textEdited: false,
      assets: [{ id: "id2", kind: "native", contentType: "application/octet-stream", byteLength: 9 }],
      items: [{ formats: [{ type: "public.html", status: "captured", assetId: "id2" }], text: "hi", html: "<b>hi</b>", images: [], structure: null }],
    });
    expect(new TextDecoder().decode(staged.get("id2"))).toBe("<b>hi</b>");
    expect(capture).toMatchObject({ text: "hi", captureId: "id1", localAssets: { id2: "id2" }, files: null });
  });

  it.each([
    ["HTML over 8,388,608 characters is not read", "a".repeat(8_388_609), false, null],
    ["HTML over 8 MiB in UTF-8 gives the text without snapshot", "é".repeat(4_200_000), true, "é".repeat(4_200_000)],
  ])("%s", async (_name, html, withText, text) => {
    const { capture, staged } = await collectDrop(content({ html }), deps({ sanitizeHtml: (h) => h, htmlText: (h) => h }));
    expect(capture.richContent).toBeNull();
    expect(staged.size).toBe(0);
    expect(capture.text).toBe(withText ? text : null);
    expect(capture.captureId).toBeNull();
  });

  it("files and HTML over 32 MiB together: the snapshot is left out, the files kept", async () => {
    const files = [1, 2, 3, 4].map((n) => file(`${n}.bin`, "", 8_388_608));
    const { capture, staged } = await collectDrop(content({ files, html: "<b>x</b>" }), deps());
    expect(capture.richContent).toBeNull();
    expect(capture.text).toBe("x");
    expect(staged.size).toBe(4);
    expect(capture.files).toHaveLength(4);
  });

  it("a text-only drop has no capture id and no files", async () => {
    const { capture, staged } = await collectDrop(content({ plainText: "hello" }), deps());
    expect(capture).toMatchObject({ text: "hello", captureId: null, localAssets: null, files: null });
    expect(staged.size).toBe(0);
  });
});

function recordingFs(failAt?: string): StagingFs & { calls: unknown[][] } {
  const calls: unknown[][] = [];
  return {
    calls,
    async mkdir(...args) {
      calls.push(["mkdir", ...args]);
    },
    async writeFile(path, data, options) {
      calls.push(["writeFile", path, data.length, options]);
      if (path === failAt) throw new Error("failed to write: file exists");
    },
    async remove(...args) {
      calls.push(["remove", ...args]);
    },
  };
}

describe("staging a drop", () => {
  const bytes = new Map([
    ["a1", new Uint8Array(2)],
    ["a2", new Uint8Array(3)],
  ]);

  it("makes the capture folder 0700 and writes each asset as a new 0600 file", async () => {
    const fs = recordingFs();
    await stageDrop(fs, "cap1", bytes);
    expect(fs.calls).toEqual([
      ["mkdir", "clipboard/cap1", { baseDir: "AppData", recursive: false, mode: 0o700 }],
      ["writeFile", "clipboard/cap1/a1", 2, { baseDir: "AppData", createNew: true, mode: 0o600 }],
      ["writeFile", "clipboard/cap1/a2", 3, { baseDir: "AppData", createNew: true, mode: 0o600 }],
    ]);
  });

  it("a failed write removes the folder and fails", async () => {
    const fs = recordingFs("clipboard/cap1/a2");
    await expect(stageDrop(fs, "cap1", bytes)).rejects.toThrow("Dropped content could not be staged");
    expect(fs.calls.at(-1)).toEqual(["remove", "clipboard/cap1", { baseDir: "AppData", recursive: true }]);
  });

  it.each([
    ["capture id", "../x", bytes, "Invalid dropped capture id"],
    ["asset id", "cap1", new Map([["a/b", new Uint8Array(1)]]), "Invalid dropped asset id"],
  ])("an invalid %s writes nothing", async (_name, captureId, staged, message) => {
    const fs = recordingFs();
    await expect(stageDrop(fs, captureId, staged)).rejects.toThrow(message);
    expect(fs.calls).toEqual([]);
  });
});

describe("the whole drop", () => {
  function whole() {
    const delivered: CapturedClipboard[] = [];
    const skipped: unknown[] = [];
    const fs = recordingFs();
    return {
      delivered,
      skipped,
      fs,
      run: (drop: DropContent) =>
        transferDrop(drop, { ...deps(), fs, onSkipped: (s) => skipped.push(s), deliver: (c) => delivered.push(c) }),
    };
  }

  it("nothing usable fails with the warning's text, or the plain refusal", async () => {
    const w = whole();
    await expect(w.run(content({ files: [file("big", "", 1, { announced: 9e6 })] }))).rejects.toThrow(
      "Not saved: 1 file too large (8 MB per file, 32 MB per copy)",
    );
    expect(w.skipped).toEqual([{ tooLarge: 1, tooMany: 0, notFiles: 0, unreadable: 0 }]);
    await expect(w.run(content({ uriList: "# only a comment" }))).rejects.toThrow("There is no supported content to save");
    await expect(w.run(content({ files: [file("empty.txt", "text/plain", 0), file("blank", "", 0)] }))).rejects.toThrow(
      "There is no supported content to save",
    );
    expect(w.delivered).toEqual([]);
    expect(w.fs.calls).toEqual([]);
  });

  it("an empty file beside a text is kept with it", async () => {
    const w = whole();
    await w.run(content({ files: [file("empty.txt", "text/plain", 0)], plainText: "a note" }));
    expect(w.fs.calls.map((call) => call[0])).toEqual(["mkdir", "writeFile"]);
    expect(w.delivered).toMatchObject([{ text: "a note", files: [{ name: "empty.txt", byteLength: 0 }] }]);
  });

  it("a text drop is announced without staging; a file drop after it", async () => {
    const w = whole();
    await w.run(content({ plainText: "hello" }));
    expect(w.fs.calls).toEqual([]);
    await w.run(content({ files: [file("a.txt", "text/plain", 1)] }));
    expect(w.fs.calls.map((call) => call[0])).toEqual(["mkdir", "writeFile"]);
    expect(w.delivered.map((c) => [c.text, c.files?.length ?? 0])).toEqual([["hello", 0], [null, 1]]);
  });
});

describe("the desktop host's drop", () => {
  it("stages through the file-system plug-in and hands the capture to its subscribers as a drop", async () => {
    const recorder = recordingBridge();
    let next = 0;
    const skipped: unknown[] = [];
    const host = createDesktopHost({
      channel: recorder.channel,
      webAppBaseUrl: "https://app.example",
      takeDrop: dropTaker({ newId: () => `n${++next}` }),
      onFilesSkipped: (s) => skipped.push(s),
    });
    const seen: Array<[CapturedClipboard, CaptureOrigin]> = [];
    host.clipboard!.captures.subscribe((capture, origin) => seen.push([capture, origin]));
    const dropped = new File([new Uint8Array([1, 2, 3])], "notes.txt", { type: "text/plain" });
    const transfer = {
      files: [dropped, ...Array.from({ length: 128 }, (_, i) => new File(["x"], `f${i}`))],
      getData: () => "",
    } as unknown as DataTransfer;
    await host.clipboard!.dropTransfer!(transfer);
    expect(recorder.commands("plugin:fs|mkdir")).toEqual([
      ["plugin:fs|mkdir", { path: "clipboard/n129", options: { baseDir: "AppData", recursive: false, mode: 0o700 } }],
    ]);
    const writes = recorder.calls.filter((call) => call.cmd === "plugin:fs|write_file");
    expect(writes).toHaveLength(128);
    expect(writes[0]).toEqual({
      cmd: "plugin:fs|write_file",
      args: new Uint8Array([1, 2, 3]),
      options: { headers: { path: encodeURIComponent("clipboard/n129/n1"), options: JSON.stringify({ baseDir: "AppData", createNew: true, mode: 0o600 }) } },
    });
    expect(skipped).toEqual([{ tooLarge: 0, tooMany: 1, notFiles: 0, unreadable: 0 }]);
    expect(seen).toHaveLength(1);
    expect(seen[0]![1]).toBe("drop");
    expect(seen[0]![0]).toMatchObject({ captureId: "n129", files: expect.arrayContaining([{ name: "notes.txt", mimeType: "text/plain", byteLength: 3, assetId: "n1" }]) });
  });
});
