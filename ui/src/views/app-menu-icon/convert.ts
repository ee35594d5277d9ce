// The conversion of a file the user chose into the app menu's custom icon:
// its size, its type and extension agreeing, an SVG cleaned (svg.ts), the
// image decoded within 8,192 pixels a side, drawn whole and centred on a
// transparent 64 by 64 canvas and kept as a PNG data URL of at most 65,536
// characters. Each refusal is an IconRefusal with its code (failure.ts).
import type { AppMenuIcon } from "../../settings/registry";
import { IconRefusal } from "./failure";
import { cleanSvg } from "./svg";

export const MAX_FILE_BYTES = 2_097_152;
export const MAX_IMAGE_SIDE = 8_192;
export const ICON_SIDE = 64;
export const MAX_DATA_URL_LENGTH = 65_536;

const SVG_TYPE = "image/svg+xml";
/** The raster types by the extensions that name them. */
const RASTER_TYPES: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  webp: "image/webp",
  gif: "image/gif",
  avif: "image/avif",
};
const ACCEPTED_RASTER_TYPES: ReadonlySet<string> = new Set(Object.values(RASTER_TYPES));

/** What the file chooser offers. */
export const ICON_FILE_ACCEPT =
  "image/svg+xml,image/png,image/jpeg,image/webp,image/gif,image/avif,.svg,.png,.jpg,.jpeg,.webp,.gif,.avif";

const PNG_DATA_URL = /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/;

/** The data URL of a custom icon that may be drawn, or null when the logo stands in for it. */
export function drawableIcon(icon: AppMenuIcon): string | null {
  if (icon.kind !== "custom") return null;
  const url = icon.dataUrl;
  return url.length <= MAX_DATA_URL_LENGTH && PNG_DATA_URL.test(url) ? url : null;
}

/** The decoded picture and its natural size. */
export interface DecodedImage {
  source: CanvasImageSource;
  width: number;
  height: number;
  /** Frees what decoding held. */
  release(): void;
}

/** Where the conversion decodes and draws; the page's own by default. */
export interface IconDrawing {
  decode(blob: Blob): Promise<DecodedImage>;
  /** A 64 by 64 canvas. */
  canvas(): HTMLCanvasElement;
}

async function decodeInPage(blob: Blob): Promise<DecodedImage> {
  const url = URL.createObjectURL(blob);
  const image = new Image();
  try {
    image.src = url;
    await image.decode();
  } catch (error) {
    URL.revokeObjectURL(url);
    throw error;
  }
  return { source: image, width: image.naturalWidth, height: image.naturalHeight, release: () => URL.revokeObjectURL(url) };
}

export const PAGE_DRAWING: IconDrawing = {
  decode: decodeInPage,
  canvas: () => {
    const canvas = document.createElement("canvas");
    canvas.width = ICON_SIDE;
    canvas.height = ICON_SIDE;
    return canvas;
  },
};

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot === -1 ? "" : name.slice(dot + 1).toLowerCase();
}

/** The file as the image to draw: the cleaned text of an SVG, or the raster file itself. */
async function imageBlobOf(file: File): Promise<Blob> {
  const extension = extensionOf(file.name);
  const type = file.type.toLowerCase();
  if (type === SVG_TYPE || extension === "svg") {
    if (type !== "" && type !== SVG_TYPE) throw new IconRefusal("unsupportedType");
    return new Blob([cleanSvg(await file.text())], { type: SVG_TYPE });
  }
  const expected = Object.hasOwn(RASTER_TYPES, extension) ? RASTER_TYPES[extension] : undefined;
  const used = type !== "" ? type : expected;
  if (used === undefined) throw new IconRefusal("unsupportedType");
  if (!ACCEPTED_RASTER_TYPES.has(used) && used !== expected) throw new IconRefusal("unsupportedType");
  if (expected !== undefined && expected !== used) throw new IconRefusal("unsupportedType");
  return file;
}

/** Where an image of `width` by `height` lies on the icon: scaled to fit whole, centred. */
export function fitInIcon(width: number, height: number): { x: number; y: number; width: number; height: number } {
  const scale = Math.min(ICON_SIDE / width, ICON_SIDE / height);
  const drawnWidth = width * scale;
  const drawnHeight = height * scale;
  return { x: (ICON_SIDE - drawnWidth) / 2, y: (ICON_SIDE - drawnHeight) / 2, width: drawnWidth, height: drawnHeight };
}

/** The custom icon made from `file`; rejects with an IconRefusal (or another error, read as unreadable). */
export async function convertIconFile(file: File, drawing: IconDrawing = PAGE_DRAWING): Promise<AppMenuIcon> {
  if (file.size === 0 || file.size > MAX_FILE_BYTES) throw new IconRefusal("fileTooLarge");
  const blob = await imageBlobOf(file);
  let image: DecodedImage;
  try {
    image = await drawing.decode(blob);
  } catch {
    throw new IconRefusal("unreadableImage");
  }
  try {
    const sideOk = (side: number) => Number.isFinite(side) && side >= 1 && side <= MAX_IMAGE_SIDE;
    if (!sideOk(image.width) || !sideOk(image.height)) throw new IconRefusal("unreadableImage");
    const canvas = drawing.canvas();
    const context = canvas.getContext("2d");
    if (!context) throw new IconRefusal("unreadableImage");
    const place = fitInIcon(image.width, image.height);
    context.clearRect(0, 0, ICON_SIDE, ICON_SIDE);
    context.drawImage(image.source, place.x, place.y, place.width, place.height);
    const dataUrl = canvas.toDataURL("image/png");
    if (dataUrl.length > MAX_DATA_URL_LENGTH) throw new IconRefusal("iconTooLarge");
    return { kind: "custom", dataUrl };
  } finally {
    image.release();
  }
}
