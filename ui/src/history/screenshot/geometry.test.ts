// The overlay's arithmetic on an 800 x 600 frame: drawn, moved and resized
// rectangles with their clamps, the keyboard's steps, the label's and the
// toolbar's places, and the crop in image pixels with its 1-pixel minima.
import { describe, expect, it } from "vitest";
import {
  createdRect,
  cropOf,
  keepsCreated,
  labelPlace,
  movedRect,
  pixelSize,
  resizedRect,
  steppedRect,
  toolbarPlace,
  type Handle,
  type Rect,
} from "./geometry";

const FRAME = { width: 800, height: 600 };
const DOUBLE = { width: 1600, height: 1200 };
const R: Rect = { x: 100, y: 100, width: 200, height: 100 };

describe("drawing, moving and resizing", () => {
  it.each([
    ["down and right", { x: 10, y: 20 }, { x: 110, y: 70 }, { x: 10, y: 20, width: 100, height: 50 }],
    ["up and left", { x: 110, y: 70 }, { x: 10, y: 20 }, { x: 10, y: 20, width: 100, height: 50 }],
    ["past the frame's corner", { x: 700, y: 500 }, { x: 900, y: 650 }, { x: 700, y: 500, width: 100, height: 100 }],
    ["from outside the frame", { x: -20, y: -5 }, { x: 30, y: 40 }, { x: 0, y: 0, width: 30, height: 40 }],
  ])("a drag %s", (_, origin, pointer, want) => {
    expect(createdRect(origin, pointer, FRAME)).toEqual(want);
  });

  it.each([
    [{ x: 0, y: 0, width: 5, height: 40 }, false],
    [{ x: 0, y: 0, width: 40, height: 7 }, false],
    [{ x: 0, y: 0, width: 8, height: 8 }, true],
  ])("a drawn %o is kept: %s", (rect, kept) => {
    expect(keepsCreated(rect)).toBe(kept);
  });

  it.each([
    [30, -20, { ...R, x: 130, y: 80 }],
    [-500, 0, { ...R, x: 0 }],
    [900, 900, { ...R, x: 600, y: 500 }],
  ])("a move by (%d, %d) stays inside the frame", (dx, dy, want) => {
    expect(movedRect(R, dx, dy, FRAME)).toEqual(want);
  });

  it.each<[Handle, number, number, Rect]>([
    ["se", 50, 20, { x: 100, y: 100, width: 250, height: 120 }],
    ["nw", -150, -150, { x: 0, y: 0, width: 300, height: 200 }],
    ["e", -500, 40, { x: 100, y: 100, width: 1, height: 100 }],
    ["w", 500, 0, { x: 299, y: 100, width: 1, height: 100 }],
    ["n", 30, 300, { x: 100, y: 199, width: 200, height: 1 }],
    ["s", 0, 1000, { x: 100, y: 100, width: 200, height: 500 }],
    ["ne", 1000, -30, { x: 100, y: 70, width: 700, height: 130 }],
    ["sw", -20, 10, { x: 80, y: 100, width: 220, height: 110 }],
  ])("the %s handle moved by (%d, %d)", (handle, dx, dy, want) => {
    expect(resizedRect(R, handle, dx, dy, FRAME)).toEqual(want);
  });
});

describe("the keyboard's steps", () => {
  it.each<[string, boolean, Handle | null, Rect]>([
    ["ArrowLeft", false, null, { ...R, x: 99 }],
    ["ArrowDown", false, null, { ...R, y: 101 }],
    ["ArrowLeft", true, null, { ...R, width: 199 }],
    ["ArrowUp", true, null, { ...R, height: 99 }],
    ["ArrowLeft", false, "w", { ...R, x: 99, width: 201 }],
    ["ArrowLeft", true, "n", R],
    ["ArrowUp", false, "n", { ...R, y: 99, height: 101 }],
    ["Home", true, null, R],
  ])("%s (Shift %s, handle %s)", (key, shift, handle, want) => {
    expect(steppedRect(R, key, shift, handle, FRAME)).toEqual(want);
  });

  it("a move stops at the frame's edge", () => {
    expect(steppedRect({ x: 0, y: 0, width: 10, height: 10 }, "ArrowLeft", false, null, FRAME)).toEqual({ x: 0, y: 0, width: 10, height: 10 });
  });
});

describe("the label and the toolbar", () => {
  it("the size is told in image pixels", () => {
    expect(pixelSize({ x: 10, y: 20, width: 100, height: 50 }, FRAME, DOUBLE)).toEqual({ width: 200, height: 100 });
    expect(pixelSize(R, { width: 0, height: 0 }, DOUBLE)).toEqual({ width: 0, height: 0 });
  });

  it.each([
    ["above the selection", R, { x: 100, y: 74 }],
    ["at the top, not above the frame", { ...R, y: 10 }, { x: 100, y: 0 }],
    ["kept 96 px from the right edge", { ...R, x: 750, width: 50 }, { x: 704, y: 74 }],
  ])("the label: %s", (_, selection, want) => {
    expect(labelPlace(selection, FRAME)).toEqual(want);
  });

  it.each([
    ["below, right-aligned", R, { x: 168, y: 212 }],
    ["above a selection at the bottom", { x: 100, y: 500, width: 200, height: 100 }, { x: 168, y: 444 }],
    ["at the top over the whole frame", { x: 0, y: 0, ...FRAME }, { x: 668, y: 0 }],
    ["inside the left edge", { x: 0, y: 0, width: 50, height: 50 }, { x: 0, y: 62 }],
    ["below when it just fits", { x: 0, y: 0, width: 200, height: 544 }, { x: 68, y: 556 }],
  ])("the toolbar: %s", (_, selection, want) => {
    expect(toolbarPlace(selection, FRAME)).toEqual(want);
  });
});

describe("the crop", () => {
  it.each([
    ["scaled twice", { x: 10, y: 20, width: 100, height: 50 }, FRAME, DOUBLE, { sx: 20, sy: 40, width: 200, height: 100 }],
    ["the whole frame", { x: 0, y: 0, ...FRAME }, FRAME, DOUBLE, { sx: 0, sy: 0, width: 1600, height: 1200 }],
    ["rounded at both ends", { x: 0.3, y: 0.3, width: 0.4, height: 0.4 }, FRAME, FRAME, { sx: 0, sy: 0, width: 1, height: 1 }],
    ["at the far edge, at least a pixel", { x: 800, y: 600, width: 0, height: 0 }, FRAME, DOUBLE, { sx: 1599, sy: 1199, width: 1, height: 1 }],
    ["a frame of no width scales by 1", { x: 3, y: 4, width: 5, height: 6 }, { width: 0, height: 0 }, { width: 10, height: 10 }, { sx: 3, sy: 4, width: 5, height: 6 }],
    ["past the picture, cut to it", { x: 0, y: 0, width: 900, height: 700 }, FRAME, FRAME, { sx: 0, sy: 0, width: 800, height: 600 }],
  ])("%s", (_, selection, frame, pixels, want) => {
    expect(cropOf(selection, frame, pixels)).toEqual(want);
  });
});
