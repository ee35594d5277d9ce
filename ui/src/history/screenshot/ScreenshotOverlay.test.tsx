// The overlay under jsdom: the window presented once (on the picture's load
// or failure, or after 350 ms), the picture drawn only once decoded, Escape
// ending the capture (not while the consent dialog is open, and the capture
// cleared when the end fails), the keyboard's selection and Enter, one
// action at most, the offered buttons and the notice. Drawing with the
// pointer is tested in chromium.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OpenScreenshot } from "../../host/contract";
import { ScreenshotOverlay, type ScreenshotOverlayProps } from "./ScreenshotOverlay";

// jsdom has no pointer events; a mouse event with a pointer id stands in for them.
if (typeof globalThis.PointerEvent === "undefined") {
  class PointerEventStandIn extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  globalThis.PointerEvent = PointerEventStandIn as typeof PointerEvent;
}

const CAPTURE: OpenScreenshot = { src: "asset://localhost/shot.png", pixelWidth: 1600, pixelHeight: 1200, frame: { x: 0, y: 0, width: 800, height: 600 } };
const OFFER_ALL = { extractText: true, describe: true, notice: null };

function overlay(props: Partial<ScreenshotOverlayProps> = {}) {
  const port = { presentCapture: vi.fn(async () => undefined), endCapture: vi.fn(async () => undefined) };
  const onAction = vi.fn();
  const onCancelled = vi.fn();
  const log = { error: vi.fn() };
  const view = render(
    <ScreenshotOverlay
      capture={CAPTURE}
      port={port}
      offer={OFFER_ALL}
      onAction={onAction}
      onCancelled={onCancelled}
      consentDialogOpen={() => false}
      log={log}
      {...props}
    />,
  );
  const dialog = screen.getByRole("dialog", { name: "Screenshot", hidden: true });
  return { port, onAction, onCancelled, log, view, dialog };
}

const selectAll = () => fireEvent.click(screen.getByRole("button", { name: "Select whole screen", hidden: true }));
const label = (dialog: HTMLElement) => dialog.querySelector(".screenshot-size")?.textContent;
const flush = () => act(async () => undefined);

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(() => vi.useRealTimers());

describe("presenting the capture", () => {
  it.each(["load", "error"] as const)("presents once when the picture fires %s, and not again later", async (event) => {
    const { port, dialog } = overlay();
    const image = dialog.querySelector("img")!;
    expect(image).toHaveAttribute("src", CAPTURE.src);
    fireEvent[event](image);
    fireEvent.load(image);
    await act(async () => void vi.advanceTimersByTime(400));
    expect(port.presentCapture).toHaveBeenCalledTimes(1);
  });

  it("presents nothing once the capture is ended before the picture answered", async () => {
    const { port } = overlay();
    fireEvent.keyDown(document.body, { key: "Escape" });
    await act(async () => void vi.advanceTimersByTime(400));
    expect(port.presentCapture).not.toHaveBeenCalled();
  });

  it("presents after 350 ms when the picture never answers, and logs a failure", async () => {
    const failure = new Error("no window");
    const { port, log } = overlay();
    port.presentCapture.mockRejectedValueOnce(failure);
    await act(async () => void vi.advanceTimersByTime(349));
    expect(port.presentCapture).not.toHaveBeenCalled();
    await act(async () => void vi.advanceTimersByTime(1));
    expect(port.presentCapture).toHaveBeenCalledTimes(1);
    await flush();
    expect(log.error).toHaveBeenCalledWith("Failed to show the screenshot overlay:", failure);
  });
});

describe("showing the picture", () => {
  afterEach(() => {
    delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
  });

  interface Decode {
    resolve(): void;
    reject(error: Error): void;
  }

  /** Gives jsdom's pictures a decode that waits for the test; answers how to settle it. */
  function decodeOnCue() {
    let settle: Decode | null = null;
    HTMLImageElement.prototype.decode = () => new Promise<void>((resolve, reject) => void (settle = { resolve, reject }));
    return () => settle!;
  }

  it.each([
    ["is drawn once decoded", (decode: Decode) => decode.resolve(), true],
    ["stays hidden when the decoder refuses it", (decode: Decode) => decode.reject(new Error("broken")), false],
  ] as const)("%s, and the window is presented on its load before either", async (_name, answer, shown) => {
    const settle = decodeOnCue();
    const { port, dialog } = overlay();
    const image = dialog.querySelector("img")!;
    expect(image).not.toHaveAttribute("data-decoded");
    fireEvent.load(image);
    await flush();
    expect(port.presentCapture).toHaveBeenCalledTimes(1);
    expect(image).not.toHaveAttribute("data-decoded");
    answer(settle());
    await flush();
    expect(image.hasAttribute("data-decoded")).toBe(shown);
  });

  it("is drawn as it comes where pictures cannot be decoded ahead", () => {
    const { dialog } = overlay();
    expect(dialog.querySelector("img")).toHaveAttribute("data-decoded");
  });
});

describe("ending by Escape", () => {
  it.each(["Escape", "Esc"])("%s ends the capture, leaves a black layer, then clears it", async (key) => {
    const { port, onCancelled, dialog } = overlay();
    fireEvent.keyDown(document.body, { key });
    expect(port.endCapture).toHaveBeenCalledWith();
    expect(dialog.querySelector("img")).toBeNull();
    expect(dialog).toHaveAttribute("data-ending");
    await flush();
    expect(onCancelled).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document.body, { key });
    expect(port.endCapture).toHaveBeenCalledTimes(1);
  });

  it("a failed end is logged and the capture is cleared all the same", async () => {
    const failure = new Error("gone");
    const { port, onCancelled, log } = overlay();
    port.endCapture.mockRejectedValueOnce(failure);
    fireEvent.keyDown(document.body, { key: "Escape" });
    await flush();
    expect(log.error).toHaveBeenCalledWith("Failed to close the screenshot overlay:", failure);
    expect(onCancelled).toHaveBeenCalledTimes(1);
  });

  it("is held back from the dialog element while an action ends the capture", () => {
    const { port, dialog } = overlay();
    selectAll();
    fireEvent.keyDown(dialog, { key: "Enter" });
    expect(fireEvent.keyDown(document.body, { key: "Escape" })).toBe(false);
    expect(port.endCapture).not.toHaveBeenCalled();
  });

  it("a close of the dialog element by the browser ends the capture as Escape does", async () => {
    const { port, onCancelled, dialog } = overlay();
    fireEvent(dialog, new Event("close"));
    expect(port.endCapture).toHaveBeenCalledWith();
    await flush();
    expect(onCancelled).toHaveBeenCalledTimes(1);
  });

  it("belongs to the consent dialog while it is open", async () => {
    const { port, onCancelled, dialog } = overlay({ consentDialogOpen: () => true });
    expect(fireEvent.keyDown(document.body, { key: "Escape" })).toBe(true);
    await flush();
    expect(port.endCapture).not.toHaveBeenCalled();
    expect(onCancelled).not.toHaveBeenCalled();
    expect(dialog.querySelector("img")).not.toBeNull();
  });
});

describe("the keyboard and the actions", () => {
  it("without a selection there is the hint, and Enter and arrows do nothing", () => {
    const { dialog, onAction } = overlay();
    expect(dialog).toHaveTextContent("Drag to select an area");
    fireEvent.keyDown(dialog, { key: "Enter" });
    fireEvent.keyDown(dialog, { key: "ArrowLeft" });
    expect(onAction).not.toHaveBeenCalled();
    expect(label(dialog)).toBeUndefined();
  });

  it("the whole screen, Shift+ArrowLeft narrows it by one pixel, Enter saves that crop once", () => {
    const { dialog, onAction } = overlay();
    selectAll();
    // The button went with the hint; the keys still reach the overlay.
    expect(document.activeElement).toBe(dialog);
    expect(label(dialog)).toBe("1600 × 1200");
    fireEvent.keyDown(dialog, { key: "ArrowLeft", shiftKey: true });
    expect(label(dialog)).toBe("1598 × 1200");
    fireEvent.keyDown(dialog, { key: "Enter" });
    fireEvent.keyDown(dialog, { key: "Enter" });
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(onAction).toHaveBeenCalledWith("save", { sx: 0, sy: 0, width: 1598, height: 1200 });
  });

  it("an arrow on a focused handle resizes from it; without one it moves", () => {
    const { dialog } = overlay();
    selectAll();
    fireEvent.keyDown(dialog, { key: "ArrowRight", shiftKey: true });
    expect(label(dialog)).toBe("1600 × 1200");
    const handles = screen.getAllByRole("button", { name: "Resize selection", hidden: true });
    expect(handles.map((handle) => handle.dataset.handle)).toEqual(["nw", "n", "ne", "e", "se", "s", "sw", "w"]);
    fireEvent.keyDown(handles[1]!, { key: "ArrowDown" });
    expect(label(dialog)).toBe("1600 × 1198");
    fireEvent.keyDown(dialog, { key: "ArrowUp" });
    expect(label(dialog)).toBe("1600 × 1198");
    const ring = dialog.querySelector<HTMLElement>(".screenshot-ring")!;
    expect([ring.style.top, ring.style.height]).toEqual(["0px", "599px"]);
  });

  it.each([
    ["released", "pointerUp"],
    ["cancelled", "pointerCancel"],
  ] as const)("a drag %s under 8 px keeps no area; one of 8 px is kept", (_, end) => {
    const { dialog } = overlay();
    const press = (x: number, y: number) => fireEvent.pointerDown(dialog, { button: 0, clientX: x, clientY: y, pointerId: 1 });
    press(100, 100);
    fireEvent.pointerMove(dialog, { clientX: 105, clientY: 140, pointerId: 1 });
    expect(label(dialog)).toBe("10 × 80");
    fireEvent[end](dialog, { clientX: 105, clientY: 140, pointerId: 1 });
    expect(label(dialog)).toBeUndefined();
    expect(dialog).toHaveTextContent("Drag to select an area");
    press(100, 100);
    fireEvent.pointerMove(dialog, { clientX: 108, clientY: 108, pointerId: 1 });
    fireEvent[end](dialog, { clientX: 108, clientY: 108, pointerId: 1 });
    expect(label(dialog)).toBe("16 × 16");
  });

  it("Enter on a button is the button's own", () => {
    const { onAction } = overlay();
    selectAll();
    fireEvent.keyDown(screen.getByRole("button", { name: "Extract text", hidden: true }), { key: "Enter" });
    expect(onAction).not.toHaveBeenCalled();
  });

  it.each([
    ["Extract text", "extract"],
    ["Describe image", "describe"],
  ])("%s hands over its action once and ends the overlay", (name, action) => {
    const { onAction, dialog } = overlay();
    selectAll();
    const button = screen.getByRole("button", { name, hidden: true });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(onAction).toHaveBeenCalledTimes(1);
    expect(onAction).toHaveBeenCalledWith(action, { sx: 0, sy: 0, width: 1600, height: 1200 });
    expect(dialog.querySelector("img")).toBeNull();
  });

  it("offers only Save with no AI actions, and shows the notice only over a selection", () => {
    const { dialog } = overlay({ offer: { extractText: false, describe: false, notice: "screenshot.aiSignIn" } });
    expect(dialog).not.toHaveTextContent("Sign in to use Extract text and Describe image.");
    selectAll();
    expect(dialog).toHaveTextContent("Sign in to use Extract text and Describe image.");
    const toolbar = screen.getByRole("toolbar", { hidden: true });
    expect(Array.from(toolbar.querySelectorAll("button"), (button) => button.getAttribute("aria-label"))).toEqual(["Save screenshot"]);
  });
});
