// The screenshot overlay: the captured display shown over the whole window
// in a modal dialog, an area selected on it by pointer (drawn, moved or
// resized by its eight handles) or by keyboard, its size in image pixels,
// and the toolbar that hands the area over as a crop to the screenshot
// actions (save, extract text, describe). The window is presented once the
// picture has loaded, failed or 350 ms have passed; the picture shows once
// it is decoded, which happens off the main thread. Escape ends the capture
// unless the AI consent dialog is open. Once an action is chosen or the
// capture is ended the overlay is only a black layer until it goes.
import { Download, ScanEye, ScanText } from "lucide";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import type { OpenScreenshot, ScreenshotPort, ScreenshotSelection } from "../../host/contract";
import type { ScreenshotAction } from "../../items/capture/screenshot";
import { useTranslator } from "../../shared/catalogue";
import { Icon, type IconGlyph } from "../../shared/icons";
import type { ScreenshotAiOffer } from "./ai-offer";
import {
  clampPoint,
  contains,
  createdRect,
  cropOf,
  HANDLES,
  isArrowKey,
  keepsCreated,
  labelPlace,
  movedRect,
  pixelSize,
  resizedRect,
  steppedRect,
  toolbarPlace,
  type Handle,
  type Point,
  type Rect,
} from "./geometry";
import { screenshotMessages } from "./messages";
import "./screenshot.css";

/** How long the overlay waits for its picture before it presents the window all the same. */
export const PRESENT_AFTER_MS = 350;

export interface ScreenshotOverlayProps {
  capture: OpenScreenshot;
  port: Pick<ScreenshotPort, "presentCapture" | "endCapture">;
  offer: ScreenshotAiOffer;
  /** Runs once, with the chosen action and the selection in image pixels. */
  onAction(action: ScreenshotAction, crop: ScreenshotSelection): void;
  /** Clears the capture after a cancel. */
  onCancelled(): void;
  /** Whether the AI consent dialog is open (Escape is its own then). */
  consentDialogOpen(): boolean;
  log?: Pick<Console, "error">;
}

type Operation =
  | { kind: "create"; origin: Point }
  | { kind: "move"; origin: Point; start: Rect }
  | { kind: "resize"; origin: Point; handle: Handle; start: Rect };

const isHandle = (value: string | undefined): value is Handle => (HANDLES as readonly string[]).includes(value ?? "");

function handleOf(target: EventTarget | null): Handle | null {
  const handle = target instanceof Element ? (target.closest("[data-handle]") as HTMLElement | null)?.dataset.handle : undefined;
  return isHandle(handle) ? handle : null;
}

const box = (rect: Rect) => ({ left: rect.x, top: rect.y, width: rect.width, height: rect.height });

// Presses on the toolbar, the hint and the notices are theirs, never a selection's start.
const own = { onPointerDown: (event: PointerEvent) => event.stopPropagation() };

export function ScreenshotOverlay({ capture, port, offer, onAction, onCancelled, consentDialogOpen, log = console }: ScreenshotOverlayProps) {
  const t = useTranslator(screenshotMessages);
  const frame = capture.frame;
  const pixels = { width: capture.pixelWidth, height: capture.pixelHeight };
  const dialog = useRef<HTMLDialogElement>(null);
  const [selection, setSelection] = useState<Rect | null>(null);
  const [ending, setEnding] = useState(false);
  const endingRef = useRef(false);
  const presented = useRef(false);
  const operation = useRef<Operation | null>(null);
  const latest = useRef({ port, onCancelled, consentDialogOpen, log });
  latest.current = { port, onCancelled, consentDialogOpen, log };

  const focusOverlay = () => dialog.current?.focus({ preventScroll: true });

  // Shows the sized window once, unless the capture is already ending; then the overlay takes focus.
  const present = useCallback(() => {
    if (presented.current || endingRef.current) return;
    presented.current = true;
    latest.current.port
      .presentCapture()
      .catch((error: unknown) => latest.current.log.error("Failed to show the screenshot overlay:", error))
      .finally(() => focusOverlay());
  }, []);

  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) {
      if (typeof element.showModal === "function") element.showModal();
      else element.setAttribute("open", "");
    }
    const frameRequest = requestAnimationFrame(() => focusOverlay());
    const timer = setTimeout(present, PRESENT_AFTER_MS);
    return () => {
      cancelAnimationFrame(frameRequest);
      clearTimeout(timer);
    };
  }, [present]);

  const cancel = useCallback(() => {
    if (endingRef.current) return;
    const current = latest.current;
    endingRef.current = true;
    setEnding(true);
    current.port
      .endCapture()
      .catch((error: unknown) => current.log.error("Failed to close the screenshot overlay:", error))
      .finally(() => latest.current.onCancelled());
  }, []);

  // Escape anywhere ends the capture, unless the consent dialog (above the
  // overlay) has it. Otherwise the key is held back from the dialog element
  // even while ending, so that it never closes the overlay on its own.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape" && event.key !== "Esc") return;
      if (latest.current.consentDialogOpen()) return;
      event.preventDefault();
      cancel();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [cancel]);

  const selectAll = () => {
    setSelection({ x: 0, y: 0, width: frame.width, height: frame.height });
    // The button goes with the hint: the overlay keeps the focus for the keys.
    focusOverlay();
  };

  const choose = (action: ScreenshotAction) => {
    if (!selection || endingRef.current) return;
    endingRef.current = true;
    setEnding(true);
    onAction(action, cropOf(selection, frame, pixels));
  };

  const pointAt = (event: PointerEvent): Point => {
    const bounds = event.currentTarget.getBoundingClientRect();
    return clampPoint({ x: event.clientX - bounds.left, y: event.clientY - bounds.top }, frame);
  };

  const onPointerDown = (event: PointerEvent<HTMLDialogElement>) => {
    if (endingRef.current || event.button !== 0) return;
    event.preventDefault();
    const origin = pointAt(event);
    const handle = handleOf(event.target);
    if (selection && handle) operation.current = { kind: "resize", origin, handle, start: selection };
    else if (selection && contains(selection, origin)) operation.current = { kind: "move", origin, start: selection };
    else {
      operation.current = { kind: "create", origin };
      setSelection(null);
    }
    event.currentTarget.setPointerCapture?.(event.pointerId);
    focusOverlay();
  };

  const follow = (event: PointerEvent<HTMLDialogElement>): Rect | null => {
    const op = operation.current;
    if (!op) return null;
    const point = pointAt(event);
    const dx = point.x - op.origin.x;
    const dy = point.y - op.origin.y;
    if (op.kind === "create") return createdRect(op.origin, point, frame);
    if (op.kind === "move") return movedRect(op.start, dx, dy, frame);
    return resizedRect(op.start, op.handle, dx, dy, frame);
  };

  const onPointerMove = (event: PointerEvent<HTMLDialogElement>) => {
    if (endingRef.current) return;
    const next = follow(event);
    if (next) setSelection(next);
  };

  const onPointerUp = (event: PointerEvent<HTMLDialogElement>) => {
    const op = operation.current;
    if (!op) return;
    const next = follow(event);
    operation.current = null;
    if (endingRef.current || !next) return;
    setSelection(op.kind === "create" && !keepsCreated(next) ? null : next);
  };

  // A drag that ends without a release: a drawn area too small to keep is dropped.
  const dropOperation = () => {
    const op = operation.current;
    operation.current = null;
    if (op?.kind === "create") setSelection((current) => (current && keepsCreated(current) ? current : null));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDialogElement>) => {
    if (!selection || endingRef.current) return;
    if (event.key === "Enter") {
      if (event.target instanceof HTMLButtonElement) return;
      event.preventDefault();
      choose("save");
    } else if (isArrowKey(event.key)) {
      event.preventDefault();
      setSelection(steppedRect(selection, event.key, event.shiftKey, handleOf(event.target), frame));
    }
  };

  const size = selection ? pixelSize(selection, frame, pixels) : null;
  const toolbar = selection ? toolbarPlace(selection, frame) : { x: 0, y: 0 };
  const notice = selection && offer.notice ? t(offer.notice) : null;

  return (
    <dialog
      ref={dialog}
      className="screenshot-overlay"
      aria-label={t("screenshot.capture")}
      tabIndex={-1}
      data-ending={ending ? "" : undefined}
      onCancel={(event) => event.preventDefault()}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={dropOperation}
      onLostPointerCapture={dropOperation}
      onClose={() => {
        // Closed by the browser all the same: the capture ends as by Escape.
        cancel();
      }}
      onKeyDown={onKeyDown}
    >
      {!ending && (
        <>
          <CapturePicture src={capture.src} onSettled={present} />
          {selection ? (
            <>
              <Dims selection={selection} />
              <div className="screenshot-ring" style={box(selection)} />
              <div className="screenshot-size" aria-live="polite" style={placed(labelPlace(selection, frame))}>
                {t("screenshot.selection", { width: String(size!.width), height: String(size!.height) })}
              </div>
              {/* Over the label, which may lie on the top handles. */}
              {HANDLES.map((handle) => (
                <button
                  key={handle}
                  type="button"
                  className={`screenshot-handle screenshot-handle-${handle}`}
                  data-handle={handle}
                  aria-label={t("screenshot.handle")}
                  style={handlePlace(selection, handle)}
                />
              ))}
              <div
                className="screenshot-toolbar"
                style={placed(toolbar)}
                data-tips={toolbar.y < TIP_ROOM ? "below" : undefined}
                {...own}
              >
                <div className="screenshot-actions" role="toolbar">
                  <ToolbarButton glyph={Download} label={t("screenshot.save")} onClick={() => choose("save")} />
                  {offer.extractText && <ToolbarButton glyph={ScanText} label={t("screenshot.extractText")} onClick={() => choose("extract")} />}
                  {offer.describe && <ToolbarButton glyph={ScanEye} label={t("screenshot.describe")} onClick={() => choose("describe")} />}
                </div>
              </div>
              {notice && (
                <p className="screenshot-notice" {...own}>
                  {notice}
                </p>
              )}
            </>
          ) : (
            <>
              <div className="screenshot-dim" style={{ inset: 0 }} />
              <div className="screenshot-hint" {...own}>
                <span>{t("screenshot.hint")}</span>
                <button type="button" className="screenshot-select-all" onClick={selectAll}>
                  {t("screenshot.selectAll")}
                </button>
              </div>
            </>
          )}
        </>
      )}
    </dialog>
  );
}

/**
 * The captured picture over the whole window, shown once it is decoded. The
 * decode runs off the main thread and the compositor draws the decoded
 * picture scaled to the window, so a picture of a large display never holds
 * the page up while the overlay opens; until then the overlay is black.
 * `onSettled` runs when the picture has loaded or failed to load.
 */
function CapturePicture({ src, onSettled }: { src: string; onSettled(): void }) {
  const image = useRef<HTMLImageElement>(null);
  const [decoded, setDecoded] = useState(false);
  useEffect(() => {
    const element = image.current;
    setDecoded(false);
    if (!element) return;
    // Without a way to decode ahead, the picture is drawn as it comes.
    if (typeof element.decode !== "function") {
      setDecoded(true);
      return;
    }
    let live = true;
    element.decode().then(
      () => live && setDecoded(true),
      // A picture that cannot be decoded stays hidden; its error has presented the window.
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [src]);
  return (
    <img
      ref={image}
      className="screenshot-image"
      src={src}
      alt=""
      decoding="async"
      draggable={false}
      data-decoded={decoded ? "" : undefined}
      onLoad={onSettled}
      onError={onSettled}
    />
  );
}

// Below this height the toolbar's tooltips go under it, where the window has room for them.
const TIP_ROOM = 32;

const placed = (point: Point) => ({ left: point.x, top: point.y });

// The four dim rectangles around the selection: above, below, left and right of it.
function Dims({ selection: s }: { selection: Rect }) {
  const right = s.x + s.width;
  const bottom = s.y + s.height;
  return (
    <>
      <div className="screenshot-dim" style={{ left: 0, right: 0, top: 0, height: s.y }} />
      <div className="screenshot-dim" style={{ left: 0, right: 0, top: bottom, bottom: 0 }} />
      <div className="screenshot-dim" style={{ left: 0, width: s.x, top: s.y, height: s.height }} />
      <div className="screenshot-dim" style={{ left: right, right: 0, top: s.y, height: s.height }} />
    </>
  );
}

// A handle's centre: a corner or the middle of an edge.
function handlePlace(s: Rect, handle: Handle) {
  const x = handle.includes("w") ? s.x : handle.includes("e") ? s.x + s.width : s.x + s.width / 2;
  const y = handle.includes("n") ? s.y : handle.includes("s") ? s.y + s.height : s.y + s.height / 2;
  return { left: x, top: y };
}

function ToolbarButton({ glyph, label, onClick }: { glyph: IconGlyph; label: string; onClick(): void }) {
  return (
    <button type="button" className="screenshot-action" aria-label={label} onClick={onClick}>
      <Icon glyph={glyph} size="large" />
      <span className="screenshot-tip" aria-hidden="true">
        {label}
      </span>
    </button>
  );
}
