// The screenshot overlay's arithmetic, in view pixels inside the captured
// frame: the rectangle a drag makes, moves or resizes (edges kept inside the
// frame and at least 1 px apart), the keyboard's 1 px steps, the size label's
// text and place, the toolbar's place, and the crop in image pixels that an
// action hands over.
import type { ScreenshotSelection } from "../../host/contract";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export const HANDLES = ["nw", "n", "ne", "e", "se", "s", "sw", "w"] as const;
export type Handle = (typeof HANDLES)[number];

/** A drag that makes a rectangle smaller than this either way selects nothing. */
export const MIN_CREATED_PX = 8;
export const TOOLBAR_WIDTH = 132;
export const TOOLBAR_HEIGHT = 44;
const TOOLBAR_GAP = 12;
const LABEL_RISE = 26;
const LABEL_ROOM = 96;

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

export function clampPoint(point: Point, frame: Size): Point {
  return { x: clamp(point.x, 0, frame.width), y: clamp(point.y, 0, frame.height) };
}

export function contains(rect: Rect, point: Point): boolean {
  return point.x >= rect.x && point.x <= rect.x + rect.width && point.y >= rect.y && point.y <= rect.y + rect.height;
}

/** The rectangle between the drag's origin and the pointer, both inside the frame. */
export function createdRect(origin: Point, pointer: Point, frame: Size): Rect {
  const a = clampPoint(origin, frame);
  const b = clampPoint(pointer, frame);
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

/** Whether a finished drag made a rectangle worth keeping. */
export function keepsCreated(rect: Rect): boolean {
  return rect.width >= MIN_CREATED_PX && rect.height >= MIN_CREATED_PX;
}

/** The start rectangle shifted by the travel, kept whole inside the frame. */
export function movedRect(start: Rect, dx: number, dy: number, frame: Size): Rect {
  return {
    ...start,
    x: clamp(start.x + dx, 0, frame.width - start.width),
    y: clamp(start.y + dy, 0, frame.height - start.height),
  };
}

/** The start rectangle with the handle's edges moved by the travel, each inside the frame and 1 px from the opposite edge. */
export function resizedRect(start: Rect, handle: Handle, dx: number, dy: number, frame: Size): Rect {
  let left = start.x;
  let top = start.y;
  let right = start.x + start.width;
  let bottom = start.y + start.height;
  if (handle.includes("w")) left = clamp(left + dx, 0, right - 1);
  if (handle.includes("e")) right = clamp(right + dx, left + 1, frame.width);
  if (handle.includes("n")) top = clamp(top + dy, 0, bottom - 1);
  if (handle.includes("s")) bottom = clamp(bottom + dy, top + 1, frame.height);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

const ARROWS: Readonly<Record<string, Point>> = {
  ArrowLeft: { x: -1, y: 0 },
  ArrowRight: { x: 1, y: 0 },
  ArrowUp: { x: 0, y: -1 },
  ArrowDown: { x: 0, y: 1 },
};

export function isArrowKey(key: string): boolean {
  return Object.hasOwn(ARROWS, key);
}

/**
 * The selection after an arrow key: moved by 1 px, or resized by 1 px from
 * the focused handle, or from the bottom-right one with Shift.
 */
export function steppedRect(selection: Rect, key: string, shift: boolean, focusedHandle: Handle | null, frame: Size): Rect {
  const step = ARROWS[key];
  if (!step) return selection;
  const handle = focusedHandle ?? (shift ? "se" : null);
  return handle ? resizedRect(selection, handle, step.x, step.y, frame) : movedRect(selection, step.x, step.y, frame);
}

/** The selection's size in image pixels. */
export function pixelSize(selection: Rect, frame: Size, pixels: Size): Size {
  return {
    width: frame.width > 0 ? Math.round((selection.width / frame.width) * pixels.width) : 0,
    height: frame.height > 0 ? Math.round((selection.height / frame.height) * pixels.height) : 0,
  };
}

/** The size label's top-left corner: above the selection (not above the frame), at its left. */
export function labelPlace(selection: Rect, frame: Size): Point {
  return { x: clamp(selection.x, 0, frame.width - LABEL_ROOM), y: Math.max(0, selection.y - LABEL_RISE) };
}

/** The toolbar's top-left corner: right-aligned with the selection, below it when it fits, else above. */
export function toolbarPlace(selection: Rect, frame: Size): Point {
  const x = clamp(selection.x + selection.width - TOOLBAR_WIDTH, 0, frame.width - TOOLBAR_WIDTH);
  const below = selection.y + selection.height + TOOLBAR_GAP;
  const y = below + TOOLBAR_HEIGHT <= frame.height ? below : Math.max(0, selection.y - TOOLBAR_GAP - TOOLBAR_HEIGHT);
  return { x, y };
}

/** The selection in image pixels: at least 1 px each way and inside the image. */
export function cropOf(selection: Rect, frame: Size, pixels: Size): ScreenshotSelection {
  const scaleX = frame.width === 0 ? 1 : pixels.width / frame.width;
  const scaleY = frame.height === 0 ? 1 : pixels.height / frame.height;
  const sx = clamp(Math.round(selection.x * scaleX), 0, pixels.width - 1);
  const sy = clamp(Math.round(selection.y * scaleY), 0, pixels.height - 1);
  return {
    sx,
    sy,
    width: clamp(Math.round((selection.x + selection.width) * scaleX) - sx, 1, pixels.width - sx),
    height: clamp(Math.round((selection.y + selection.height) * scaleY) - sy, 1, pixels.height - sy),
  };
}
