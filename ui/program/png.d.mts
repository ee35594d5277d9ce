// Types of the small PNG writer (png.mjs).
export declare function encodePng(width: number, height: number, rgb: Uint8Array, level?: number): Buffer;
