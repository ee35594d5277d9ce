// The conversion of an icon file: the size limits, the agreement of type and
// extension, the decoded size, the drawing scaled to fit and centred, and
// the length of the PNG data URL; the decoding and the canvas are stand-ins
// here (jsdom has neither), the real ones run in the browser tests.
import { describe, expect, it, vi } from "vitest";
import { convertIconFile, drawableIcon, type DecodedImage, type IconDrawing } from "./convert";
import { failureOf, type IconFailure } from "./failure";

const PNG_URL = "data:image/png;base64,iVBORw0KGgo=";

interface Drawn {
  decoded: Blob[];
  draws: number[][];
  released: number;
}

/** A drawing that decodes every blob as `width` by `height` and encodes as `encoded`. */
function standIn(
  options: { width?: number; height?: number; decodeFails?: boolean; noContext?: boolean; encoded?: string } = {},
): IconDrawing & { drawn: Drawn } {
  const drawn: Drawn = { decoded: [], draws: [], released: 0 };
  return {
    drawn,
    decode: async (blob) => {
      drawn.decoded.push(blob);
      if (options.decodeFails) throw new Error("not an image");
      const image: DecodedImage = {
        source: {} as CanvasImageSource,
        width: options.width ?? 32,
        height: options.height ?? 32,
        release: () => void (drawn.released += 1),
      };
      return image;
    },
    canvas: () =>
      ({
        getContext: () =>
          options.noContext
            ? null
            : { clearRect: vi.fn(), drawImage: (_source: unknown, ...place: number[]) => drawn.draws.push(place) },
        toDataURL: () => options.encoded ?? PNG_URL,
      }) as unknown as HTMLCanvasElement,
  };
}

const file = (name: string, type: string, bytes: number | string = 16) =>
  new File([typeof bytes === "string" ? bytes : new Uint8Array(bytes)], name, { type });

async function refusal(promise: Promise<unknown>): Promise<IconFailure | "accepted"> {
  try {
    await promise;
    return "accepted";
  } catch (error) {
    return failureOf(error);
  }
}

const SQUARE_SVG = '<svg viewBox="0 0 10 10"><rect width="10" height="10"/></svg>';

describe("the conversion of an icon file", () => {
  it.each([
    ["an empty file", file("a.png", "image/png", 0), "fileTooLarge"],
    ["a file of 2,097,153 bytes", file("a.png", "image/png", 2_097_153), "fileTooLarge"],
    ["a 3 MB file", file("a.png", "image/png", 3_000_000), "fileTooLarge"],
    ["a file of exactly 2,097,152 bytes", file("a.png", "image/png", 2_097_152), "accepted"],
  ])("refuses by size %s", async (_case, chosen, expected) => {
    expect(await refusal(convertIconFile(chosen, standIn()))).toBe(expected);
  });

  it.each([
    ["a.png", "image/jpeg", "unsupportedType"],
    ["a.png", "", "accepted"],
    ["a.PNG", "image/png", "accepted"],
    ["a.jpg", "IMAGE/JPEG", "accepted"],
    ["a.jpeg", "image/jpeg", "accepted"],
    ["photo.webp", "image/webp", "accepted"],
    ["anim.gif", "image/gif", "accepted"],
    ["pic.avif", "", "accepted"],
    ["no-extension", "image/png", "accepted"],
    ["notes.txt", "image/png", "accepted"],
    ["no-extension", "", "unsupportedType"],
    ["a.bmp", "image/bmp", "unsupportedType"],
    ["a.gif", "application/octet-stream", "unsupportedType"],
    ["a.tar.png", "image/webp", "unsupportedType"],
    ["a.svg", "image/png", "unsupportedType"],
    ["a.svg", "text/xml", "unsupportedType"],
  ])("%s typed %j is %s", async (name, type, expected) => {
    const body = name.endsWith(".svg") ? SQUARE_SVG : 16;
    expect(await refusal(convertIconFile(file(name, type, body), standIn()))).toBe(expected);
  });

  it("decodes a raster file as it is, and an SVG as its cleaned text", async () => {
    const raster = standIn();
    const png = file("a.png", "", 8);
    await convertIconFile(png, raster);
    expect(raster.drawn.decoded).toEqual([png]);

    const vector = standIn({ width: 64, height: 64 });
    const svg = '<svg viewBox="0 0 10 10" onload="alert(1)"><script>alert(2)</script><rect width="10" height="10"/></svg>';
    // An SVG is known by its type alone as well as by its extension.
    await convertIconFile(file("drawing", "image/svg+xml", svg), vector);
    const [decoded] = vector.drawn.decoded;
    expect(decoded!.type).toBe("image/svg+xml");
    expect(await decoded!.text()).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10" width="64" height="64"><rect width="10" height="10"/></svg>',
    );
  });

  it("refuses an SVG the cleaning refuses before decoding anything", async () => {
    const drawing = standIn();
    expect(await refusal(convertIconFile(file("a.svg", "", '<svg viewBox="0 0 0 10"><rect/></svg>'), drawing))).toBe(
      "unsupportedSvg",
    );
    expect(drawing.drawn.decoded).toEqual([]);
  });

  it.each<[string, Parameters<typeof standIn>[0] & object]>([
    ["a picture that does not decode", { decodeFails: true }],
    ["a picture 10,000 pixels wide", { width: 10_000, height: 10 }],
    ["a picture 8,193 pixels high", { width: 10, height: 8_193 }],
    ["a picture with no width", { width: 0, height: 10 }],
    ["a page with no drawing context", { noContext: true }],
  ])("answers unreadableImage for %s", async (_case, options) => {
    const drawing = standIn(options);
    expect(await refusal(convertIconFile(file("a.png", "image/png"), drawing))).toBe("unreadableImage");
    expect(drawing.drawn.released).toBe(options.decodeFails ? 0 : 1);
  });

  it("takes a picture of 8,192 pixels a side", async () => {
    expect(await refusal(convertIconFile(file("a.png", "image/png"), standIn({ width: 8_192, height: 8_192 })))).toBe(
      "accepted",
    );
  });

  it.each([
    [1_000, 10, [0, 31.68, 64, 0.64]],
    [10, 20, [16, 0, 32, 64]],
    [16, 16, [0, 0, 64, 64]],
    [200, 100, [0, 16, 64, 32]],
  ])("draws a %i by %i picture whole and centred", async (width, height, place) => {
    const drawing = standIn({ width, height });
    await convertIconFile(file("a.png", "image/png"), drawing);
    expect(drawing.drawn.draws).toHaveLength(1);
    drawing.drawn.draws[0]!.forEach((value, index) => expect(value).toBeCloseTo(place[index]!, 10));
  });

  it("keeps a data URL of 65,536 characters and refuses one longer", async () => {
    const long = (length: number) => PNG_URL.slice(0, 22) + "A".repeat(length - 22);
    await expect(convertIconFile(file("a.png", "image/png"), standIn({ encoded: long(65_536) }))).resolves.toEqual({
      kind: "custom",
      dataUrl: long(65_536),
    });
    expect(await refusal(convertIconFile(file("a.png", "image/png"), standIn({ encoded: long(65_537) })))).toBe(
      "iconTooLarge",
    );
  });
});

describe("whether a stored custom icon is drawn", () => {
  const base64 = "A".repeat(65_536 - 22);
  it.each([
    ["a short PNG data URL", PNG_URL, true],
    ["one of 65,536 characters", `data:image/png;base64,${base64}`, true],
    ["one of 65,537 characters", `data:image/png;base64,${base64}A`, false],
    ["three padding characters", "data:image/png;base64,iVBORw0KGgo===", false],
    ["no Base64 text", "data:image/png;base64,", false],
    ["a space in the Base64 text", "data:image/png;base64,iVBO Rw0K", false],
    ["a JPEG data URL", "data:image/jpeg;base64,/9j/4AAQ", false],
    ["an upper-case scheme", "DATA:image/png;base64,iVBORw0KGgo=", false],
    ["a web address", "https://example.com/icon.png", false],
    ["an SVG data URL", "data:image/svg+xml;base64,PHN2Zz4=", false],
  ])("%s", (_case, dataUrl, drawn) => {
    expect(drawableIcon({ kind: "custom", dataUrl })).toBe(drawn ? dataUrl : null);
  });

  it("is never a built-in icon", () => {
    expect(drawableIcon({ kind: "builtin", name: "star" })).toBeNull();
  });
});
